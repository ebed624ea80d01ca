// SPDX-License-Identifier: MIT
// SVG snippets and the strokes they give: every element kind, transforms, units and viewports,
// uses, hidden elements, styles, colours and layers to pens, curves within the tolerance,
// dashes, text, and the files that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>

#include "drawing/hpgl/figures.h"
#include "drawing/svg/geometry.h"
#include "drawing/svg/reader.h"
#include "drawing/svg/scene.h"

namespace kora::drawing::svg {
namespace {

// A pixel of the page to a plotter unit: the page's y runs up from its bottom edge.
Options pixels() {
    // One pixel becomes one plotter unit, so expected strokes can be read straight off the SVG
    // numbers; the other options keep their defaults.
    Options o;
    o.units_per_mm = kPxPerMm;
    return o;
}

// The xlink prefix is declared here so that a body can use xlink:href by itself. The raw strings
// end in )~" because markup such as translate(10,20)" holds the )" that would end a plain raw
// string early.
std::string svg_file(const std::string& body, const std::string& root = R"~(width="100" height="100")~") {
    return R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~" + root + ">" +
           body + "</svg>";
}

// "pen: x,y x,y | pen: ..." with coordinates to a hundredth.
std::string strokes_of(const Result& r) {
    // A refusal comes back as text, so a case that expected strokes fails with the reason in its
    // message.
    if (!r.refused.empty()) return "refused: " + r.refused;
    std::string out;
    for (const Stroke& s : r.drawing.strokes) {
        out += (out.empty() ? "" : " | ") + std::to_string(s.pen) + ":";
        for (const Point& p : s.points) {
            char t[64];
            // Adding 0.0 turns a negative zero into a plain one; without it, %g would print "-0"
            // for a value that rounds to zero from below and the comparison would fail.
            std::snprintf(t, sizeof t, " %g,%g", std::round(p.x * 100) / 100 + 0.0, std::round(p.y * 100) / 100 + 0.0);
            out += t;
        }
    }
    return out;
}

// Takes markup through the whole reader and back to text. Most cases use the default page of 100
// by 100 pixels, where an SVG y of 10 comes out as 90.
std::string strokes(const std::string& body, const std::string& root = R"~(width="100" height="100")~",
                    const Options& o = pixels()) {
    return strokes_of(read_svg(svg_file(body, root), o));
}

// In most tables the body is what stands inside the root element; the viewBox table in
// TransformsUnitsAndViewports puts root attributes there instead.
struct Case {
    const char* name;
    const char* body;
    const char* strokes;
};

// Takes a pair of pointers because the tables differ in length. EXPECT_EQ goes on after a failure,
// and the trace names the case, so one run shows each case that is wrong.
void check(const Case* begin, const Case* end, const std::string& root = R"~(width="100" height="100")~") {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(strokes(c->body, root), c->strokes);
    }
}

TEST(SvgReader, ShapesAndPaths) {
    const Case cases[] = {
        {"line", R"~(<line x1="10" y1="10" x2="20" y2="30" stroke="black"/>)~", "1: 10,90 20,70"},
        {"polyline", R"~(<polyline points="0,0 10,0 10,10" stroke="black" fill="none"/>)~", "1: 0,100 10,100 10,90"},
        {"polygon, closed", R"~(<polygon points="0 0,10 0,10 10" stroke="black"/>)~", "1: 0,100 10,100 10,90 0,100"},
        {"rect", R"~(<rect x="10" y="10" width="20" height="10" stroke="black" fill="none"/>)~",
         "1: 10,90 30,90 30,80 10,80 10,90"},
        {"a rect without width is not drawn", R"~(<rect x="10" y="10" height="10" stroke="black"/>)~", ""},
        {"relative commands, H, V and Z", R"~(<path d="m10 10h10v10h-10z" stroke="black"/>)~",
         "1: 10,90 20,90 20,80 10,80 10,90"},
        {"numbers run together", R"~(<path d="M1-2.5.5.5L3,4" transform="translate(5 5)" stroke="black"/>)~",
         "1: 6,97.5 5.5,94.5 8,91"},
        {"what lies beyond the page is cut at its edge", R"~(<line x1="-10" y1="50" x2="110" y2="50" stroke="red"/>)~",
         "1: 0,50 100,50"},
        {"a move after a line starts a new stroke", R"~(<path d="M0 0L10 0M20 0l10 0" stroke="black"/>)~",
         "1: 0,100 10,100 | 1: 20,100 30,100"},
        {"after Z the path goes on from the start", R"~(<path d="M0 0L10 0L10 10ZL0 20" stroke="black"/>)~",
         "1: 0,100 10,100 10,90 0,100 | 1: 0,100 0,80"},
        {"a bad path draws up to the fault", R"~(<path d="M0 0L10 0L10 x20" stroke="black"/>)~", "1: 0,100 10,100"},
        {"only filled: its outline, closed", R"~(<path d="M0 0L10 0L10 10" fill="red"/>)~",
         "1: 0,100 10,100 10,90 0,100"},
        {"filled black by default", R"~(<path d="M0 0L10 0L10 10Z"/>)~", "1: 0,100 10,100 10,90 0,100"},
        {"neither stroked nor filled", R"~(<path d="M0 0L10 0" fill="none"/>)~", ""},
        {"a stroke of width 0 is none", R"~(<path d="M0 0L10 0" fill="none" stroke="red" stroke-width="0"/>)~", ""},
        {"a lone move draws nothing", R"~(<path d="M5 5" stroke="black"/>)~", ""},
        {"a zero-length line is a dot", R"~(<path d="M5 5L5 5" stroke="black"/>)~", "1: 5,95 5,95"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SvgReader, TransformsUnitsAndViewports) {
    // In "translate(10) scale(2)" the scale acts first: x = 10 becomes 20 and is then moved to 30.
    // The rotation by 90 takes 60,50 to 50,60, so the page y is 40. The units all make 96 pixels,
    // and each line has its own y to tell them apart. The viewport of 50% is 50 pixels wide for a
    // box of 10, so its line grows five times.
    const Case cases[] = {
        {"translate", R"~(<g transform="translate(10,20)"><line x2="10" stroke="red"/></g>)~", "1: 10,80 20,80"},
        {"scale", R"~(<line x1="1" y1="1" x2="2" y2="1" transform="scale(10)" stroke="red"/>)~", "1: 10,90 20,90"},
        {"rotate about a point", R"~(<line x1="50" y1="50" x2="60" y2="50" transform="rotate(90 50 50)" stroke="red"/>)~",
         "1: 50,50 50,40"},
        {"matrix", R"~(<line x2="10" transform="matrix(1 0 0 1 5 5)" stroke="red"/>)~", "1: 5,95 15,95"},
        {"skewX", R"~(<line y1="10" x2="10" y2="10" transform="skewX(45)" stroke="red"/>)~", "1: 10,90 20,90"},
        {"a list applies right to left",
         R"~(<line x2="10" transform="translate(10) scale(2)" stroke="red"/>)~", "1: 10,100 30,100"},
        {"nested groups", R"~(<g transform="translate(10)"><g transform="scale(2)"><line x2="5" stroke="red"/></g></g>)~",
         "1: 10,100 20,100"},
        {"units", R"~(<path d="M0 0H96" stroke="red"/><line x2="1in" y1="1" y2="1" stroke="red"/>)~"
                  R"~(<line x2="2.54cm" y1="2" y2="2" stroke="red"/><line x2="25.4mm" y1="3" y2="3" stroke="red"/>)~"
                  R"~(<line x2="72pt" y1="4" y2="4" stroke="red"/><line x2="6pc" y1="5" y2="5" stroke="red"/>)~",
         "1: 0,100 96,100 | 1: 0,99 96,99 | 1: 0,98 96,98 | 1: 0,97 96,97 | 1: 0,96 96,96 | 1: 0,95 96,95"},
        {"a nested viewport", R"~(<svg x="10" y="10" width="20" height="20" viewBox="0 0 10 10"><line x2="10" stroke="red"/></svg>)~",
         "1: 10,90 30,90"},
        {"a nested viewport of percentages", R"~(<svg width="50%" height="50%" viewBox="0 0 10 10"><line x2="10" stroke="red"/></svg>)~",
         "1: 0,100 50,100"},
    };
    check(std::begin(cases), std::end(cases));

    // viewBox and preserveAspectRatio on a page twice as wide as the box.
    const Case boxes[] = {
        {"meet, centred", R"~(viewBox="0 0 100 100")~", "1: 50,75 100,75"},
        {"none", R"~(viewBox="0 0 100 100" preserveAspectRatio="none")~", "1: 0,75 100,75"},
        {"meet at the left", R"~(viewBox="0 0 100 100" preserveAspectRatio="xMinYMin meet")~", "1: 0,75 50,75"},
        {"slice", R"~(viewBox="0 0 100 100" preserveAspectRatio="xMidYMid slice")~", "1: 0,100 100,100"},
        {"an offset box", R"~(viewBox="-50 0 100 100")~", "1: 100,75 150,75"},
    };
    // The page is 200 by 100 and the box 100 by 100. To meet, the scale is 1 with 50 pixels spare
    // on each side, so x 0 to 50 becomes 50 to 100. To slice, the scale is 2 and the drawing moves
    // up by 50, so y = 25 lands on the top edge, at 100.
    for (const Case& c : boxes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strokes(R"~(<line y1="25" x2="50" y2="25" stroke="red"/>)~", std::string(R"~(width="200" height="100" )~") + c.body),
                  c.strokes);
    }
}

TEST(SvgReader, PageSizes) {
    // Sizes are in millimetres, the unit of paper, whatever unit the root uses; 0 stands for a
    // page whose size the file does not give.
    struct PageCase {
        const char* root;
        double width_mm, height_mm;
    };
    // With one side and a viewBox, the other side follows from the box: 50 mm times 100 / 200
    // gives 25 mm. A size of 100% has nothing to be a percentage of here, so it counts like a
    // missing one.
    const PageCase cases[] = {
        {R"~(width="210mm" height="297mm")~", 210, 297},
        {R"~(width="8.5in" height="11in")~", 215.9, 279.4},
        {R"~(width="100" height="50")~", 100 / kPxPerMm, 50 / kPxPerMm},
        {R"~(viewBox="0 0 200 100")~", 200 / kPxPerMm, 100 / kPxPerMm},  // no width or height: the box's
        {R"~(width="100%" height="100%" viewBox="0 0 200 100")~", 200 / kPxPerMm, 100 / kPxPerMm},
        {R"~(width="50mm" viewBox="0 0 200 100")~", 50, 25},  // height from the box's aspect
        {R"~()~", 0, 0},                                        // none at all
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.root);
        Options o;
        // At 40 units per millimetre, a width of 210 mm must come back as 8400.
        o.units_per_mm = 40;
        const Result r = read_svg(svg_file("", c.root), o);
        ASSERT_EQ(r.refused, "");
        EXPECT_NEAR(r.page_width, c.width_mm * 40, 1e-6);
        EXPECT_NEAR(r.page_height, c.height_mm * 40, 1e-6);
    }
    // The page's millimetres are the paper's, 1021 units an inch or 1016.
    Options o;
    o.units_per_mm = 1021 / 25.4;
    // The box is 100 units across 100 mm, so one box unit is one millimetre. The line ends at x =
    // 10, about 402 plotter units, and its y of 10 is the bottom edge of a page 10 mm high, so its
    // plotter y is 0.
    const Result r = read_svg(svg_file(R"~(<line x2="10" y1="10" y2="10" stroke="red"/>)~",
                                       R"~(width="100mm" height="10mm" viewBox="0 0 100 10")~"),
                              o);
    // ASSERT rather than EXPECT, since the lines below index the first stroke and must not run
    // when there is none.
    ASSERT_EQ(r.drawing.strokes.size(), 1u);
    EXPECT_NEAR(r.drawing.strokes[0].points[1].x, 10 * 1021 / 25.4, 1e-6);
    EXPECT_NEAR(r.drawing.strokes[0].points[1].y, 0, 1e-6);
    // Without a page, the strokes' lowest point is the bottom edge.
    EXPECT_EQ(strokes(R"~(<line x1="10" y1="10" x2="20" y2="30" stroke="red"/>)~", ""), "1: 10,20 20,0");
}

TEST(SvgReader, UsesAndSymbols) {
    // The symbol's box of 10 fills a width of 20, so its line doubles to 20. In the use of a use,
    // the inner x of 10 is applied before the outer scale: 0 to 10 becomes 10 to 20, then 20 to
    // 40. The blue line is still pen 1, because pens go by order of appearance and not by colour.
    const Case cases[] = {
        {"a use of defs, moved by x and y",
         R"~(<defs><line id="l" x2="10" stroke="red"/></defs><use xlink:href="#l" x="5" y="5"/>)~", "1: 5,95 15,95"},
        {"SVG 2's plain href", R"~(<defs><line id="l" x2="10" stroke="red"/></defs><use href="#l" y="10"/>)~",
         "1: 0,90 10,90"},
        {"a symbol fills the use's width and height",
         R"~(<symbol id="s" viewBox="0 0 10 10"><line x2="10" stroke="red"/></symbol><use xlink:href="#s" width="20" height="20"/>)~",
         "1: 0,100 20,100"},
        {"a symbol by itself is not drawn", R"~(<symbol id="s"><line x2="10" stroke="red"/></symbol>)~", ""},
        {"a use of a use, transforms in order",
         R"~(<defs><line id="l" x2="10" stroke="red"/><use id="u" xlink:href="#l" x="10"/></defs>)~"
         R"~(<use xlink:href="#u" transform="scale(2)"/>)~",
         "1: 20,100 40,100"},
        {"the used element takes the use's style",
         R"~(<defs><line id="l" x2="10"/></defs><use xlink:href="#l" stroke="blue"/>)~", "1: 0,100 10,100"},
        {"a use of nothing is nothing", R"~(<use xlink:href="#nothing"/>)~", ""},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SvgReader, HiddenAndDrawnElements) {
    // Two ways of hiding differ here: display none takes the children with it, while a hidden
    // group lets a child that says visible through. With the stroke's opacity at 0 the path is
    // drawn for its fill, so its outline is closed back to the start. The switch stops at the
    // first line, so the one of length 20 must not appear.
    const Case cases[] = {
        {"display none", R"~(<line x2="10" stroke="red" display="none"/><line y1="1" x2="10" y2="1" stroke="red"/>)~",
         "1: 0,99 10,99"},
        {"display none on a group hides all in it",
         R"~(<g style="display:none"><line x2="10" stroke="red"/></g>)~", ""},
        {"visibility hidden, a child visible again",
         R"~(<g visibility="hidden"><line x2="10" stroke="red"/><line x2="20" stroke="red" visibility="visible"/></g>)~",
         "1: 0,100 20,100"},
        {"a group of opacity 0", R"~(<g opacity="0"><line x2="10" stroke="red"/></g>)~", ""},
        {"a stroke of opacity 0 leaves the fill", R"~(<path d="M0 0H10V10" stroke="red" stroke-opacity="0" fill="blue"/>)~",
         "1: 0,100 10,100 10,90 0,100"},
        {"a switch draws its first child it can",
         R"~(<switch><foreignObject requiredExtensions="http://example.org/x"/><line x2="10" stroke="red"/>)~"
         R"~(<line x2="20" stroke="red"/></switch>)~",
         "1: 0,100 10,100"},
        {"an a is a group", R"~(<a><line x2="10" stroke="red"/></a>)~", "1: 0,100 10,100"},
        {"a namespace of its own is not SVG", R"~(<x:line xmlns:x="urn:x" x2="10" stroke="red"/>)~", ""},
    };
    check(std::begin(cases), std::end(cases));
    // No namespace at all: still the SVG it is meant as.
    EXPECT_EQ(strokes_of(read_svg(R"~(<svg width="10" height="10"><line x2="10" stroke="red"/></svg>)~", pixels())),
              "1: 0,10 10,10");
}

// Which pen each stroke went to, and what each pen drew.
std::string pens_of(const Result& r) {
    // The pen numbers run together without a separator, one for each stroke in drawing order, so
    // this reads clearly only for pens below 10, as in the tests here.
    std::string out;
    for (const Stroke& s : r.drawing.strokes) out += std::to_string(s.pen);
    out += " /";
    for (const PenUse& p : r.pens) out += " " + p.what + "=" + std::to_string(p.pen);
    return out;
}

TEST(SvgReader, ColoursAndLayersToPens) {
    // Blue is written in two ways, #00f and rgb(0,0,255), and both must count as one colour. The
    // fourth line has only a fill, so green is the third colour to appear.
    const std::string three = R"~(<line x2="1" stroke="red"/><line x2="2" stroke="#00f"/><line x2="3" stroke="red"/>)~"
                              R"~(<line x2="4" stroke="none" fill="green"/><line x2="5" stroke="rgb(0,0,255)"/>)~";
    // The want text is what pens_of gives: a digit for each stroke, then a slash, then what each
    // pen drew.
    struct PenCase {
        const char* name;
        std::string body;
        std::vector<PenChoice> choices;
        int pens;
        const char* want;
    };
    // With blue asked for on 5 and red on 2, green takes pen 1, which no choice has claimed. With
    // two pens, the third colour goes back to pen 1. In the style case the id rule beats the class
    // rule, the class rule beats the one for line, and a style attribute beats them all; the last
    // line has only the rule for line, so it is black.
    const PenCase cases[] = {
        {"in order of first appearance; stroke before fill", three, {}, 8,
         "12132 / #ff0000=1 #0000ff=2 #008000=3"},
        {"a colour asked for by name or short hex", three, {{"blue", 5}, {"#f00", 2}}, 8,
         "25215 / #ff0000=2 #0000ff=5 #008000=1"},
        {"more colours than pens wrap round", three, {}, 2, "12112 / #ff0000=1 #0000ff=2 #008000=1"},
        {"style over attribute, rules over attribute, style over rules",
         R"~(<style>.b{stroke:blue} #g{stroke:green} line{stroke:black}</style>)~"
         R"~(<line x2="1" stroke="red" style="stroke:#0000ff"/><line x2="1" class="b" stroke="red"/>)~"
         R"~(<line x2="1" id="g" class="b"/><line x2="1" class="b" style="stroke:red"/><line x2="1"/>)~",
         {}, 8, "11234 / #0000ff=1 #008000=2 #ff0000=3 #000000=4"},
        {"inherited, and currentColor", R"~(<g stroke="red" color="blue"><line x2="1"/><line x2="1" stroke="currentColor"/></g>)~",
         {}, 8, "12 / #ff0000=1 #0000ff=2"},
        {"a gradient is its first stop's colour, through the gradient it takes its stops from",
         R"~(<linearGradient id="g"><stop offset="0" style="stop-color:#123456"/><stop offset="1" stop-color="red"/>)~"
         R"~(</linearGradient><radialGradient id="r" xlink:href="#g"/>)~"
         R"~(<line x2="1" stroke="url(#r)"/><line x2="1" stroke="red"/><line x2="1" stroke="url(#g) blue"/>)~",
         {}, 8, "121 / #123456=1 #ff0000=2"},
        {"a gradient without stops paints nothing",
         R"~(<linearGradient id="g"/><line x2="1" stroke="url(#g)" fill="none"/><line x2="1" stroke="red"/>)~", {}, 8,
         "1 / #ff0000=1"},
        {"a pattern is a colour of its own", R"~(<pattern id="p"/><line x2="1" stroke="url(#p)"/>)~", {}, 8,
         "1 / url(#p)=1"},
    };
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = pixels();
        o.pen_choices = c.choices;
        o.pens = c.pens;
        const Result r = read_svg(svg_file(c.body), o);
        EXPECT_EQ(pens_of(r), c.want);
        // Compares two booleans: there must be a note exactly when a case has other than 8 pens,
        // which is the one whose colours wrap round. The message looks at the first note only if
        // there is one.
        EXPECT_EQ(r.notes.empty(), c.pens == 8) << (r.notes.empty() ? "" : r.notes[0]);
    }

    // Two lines are red, one in a layer and one outside, to show that the layer decides and not
    // the colour. The inner layer holds a blue line and must go with the outer one. The namespace
    // is declared on each group because svg_file declares only the SVG and xlink ones.
    const std::string layers =
        R"~(<g xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" inkscape:groupmode="layer" inkscape:label="Outline">)~"
        R"~(<line x2="1" stroke="red"/><g inkscape:groupmode="layer" inkscape:label="Inner"><line x2="2" stroke="blue"/></g></g>)~"
        R"~(<line x2="3" stroke="red"/>)~"
        R"~(<g xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" inkscape:groupmode="layer" inkscape:label="Fill">)~"
        R"~(<line x2="4" stroke="green"/></g>)~";
    Options o = pixels();
    o.pens_by_layer = true;
    // The first two strokes share pen 1, since the nested layer belongs to 'Outline'. The line
    // outside gets an entry of its own, in its place between the layers.
    EXPECT_EQ(pens_of(read_svg(svg_file(layers), o)), "1123 / layer 1 'Outline'=1 outside the layers=2 layer 2 'Fill'=3");
    // With pens by layer, a choice's key is matched against the layer's label. Only 'Fill' moves,
    // to pen 6; the others keep the pens they had.
    o.pen_choices = {{"Fill", 6}};
    EXPECT_EQ(pens_of(read_svg(svg_file(layers), o)), "1126 / layer 1 'Outline'=1 outside the layers=2 layer 2 'Fill'=6");
    // A label that matches no layer is reported as a note and does not refuse the drawing.
    o.pen_choices = {{"Nowhere", 3}};
    const Result r = read_svg(svg_file(layers), o);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "--pen Nowhere=3: nothing in the drawing is in that layer");
}

TEST(SvgReader, ColourKeys) {
    // The different spellings of a colour have to give the same key, or one colour would take two
    // pens. Short hex doubles each digit, so #c00 is #cc0000; capitals become small; 128 is 80 in
    // hex. An empty key means that the text is no colour.
    EXPECT_EQ(colour_key("red"), "#ff0000");
    EXPECT_EQ(colour_key("#c00"), "#cc0000");
    EXPECT_EQ(colour_key("#CC0000"), "#cc0000");
    EXPECT_EQ(colour_key("rgb(0, 128, 255)"), "#0080ff");
    EXPECT_EQ(colour_key("notacolour"), "");
    EXPECT_EQ(colour_key("#12"), "");
}

// The largest distance from points of a curve to the polyline drawn for it.
double stray(const std::vector<Point>& line, const std::function<Point(double)>& curve) {
    double worst = 0;
    // The curve is sampled at 20001 evenly spaced parameters and each sample is compared with
    // every segment. This measures from the curve to the line and not the other way.
    for (int i = 0; i <= 20000; ++i) {
        const Point c = curve(i / 20000.0);
        // A line of fewer than two points has no segment, so the distance stays at 1e300 and the
        // check of the caller fails rather than passing by accident.
        double best = 1e300;
        for (size_t j = 1; j < line.size(); ++j) {
            const Point a = line[j - 1], b = line[j];
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // The nearest point of the segment, with t held to its two ends; a segment of no
            // length counts as its start point, which avoids dividing by zero. For a segment from
            // 0,0 to 10,0 and a sample at 13,4, t would be 1.3, is held to 1, and the distance is
            // 5.
            const double t = len2 > 0 ? std::clamp(((c.x - a.x) * dx + (c.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(a.x + t * dx - c.x, a.y + t * dy - c.y));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(SvgGeometry, CurvesStayWithinTheToleranceInFewPieces) {
    // The tolerance is 0.05 mm expressed in pixels. The circle below is read with default options
    // and checked against this same figure, so a different default tolerance in the reader would
    // change its chord count.
    const double tol = 0.05 * kPxPerMm;
    // A cubic with an inflection, and one that nearly folds back.
    const Point curves[][4] = {{{0, 0}, {100, 200}, {200, -200}, {300, 0}}, {{0, 0}, {300, 100}, {-200, 100}, {100, 0}}};
    for (const auto& k : curves) {
        // The caller puts the start point in the line first, so its size less one is the number of
        // pieces.
        std::vector<Point> line{k[0]};
        flatten_cubic(k[0], k[1], k[2], k[3], tol, line);
        // The cubic worked out directly from its four control points, so the check does not depend
        // on the code it is testing.
        auto at = [&](double t) {
            const double u = 1 - t;
            return Point{u * u * u * k[0].x + 3 * u * u * t * k[1].x + 3 * u * t * t * k[2].x + t * t * t * k[3].x,
                         u * u * u * k[0].y + 3 * u * u * t * k[1].y + 3 * u * t * t * k[2].y + t * t * t * k[3].y};
        };
        // The small factor leaves room for rounding in the distance only, not for a looser curve.
        EXPECT_LE(stray(line, at), tol * 1.0001);
        // Compared exactly: the last point has to be the given end itself, not one computed close
        // to it, so that whatever follows on the path joins without a gap.
        EXPECT_EQ(line.back(), k[3]);
        // Fewer pieces than halving the curve until each half's control points are close.
        std::vector<Point> halves;
        // The callback receives one point for each piece, so the number of points here compares
        // directly with the number of pieces above.
        hpgl::bezier_points(k[0], k[1], k[2], k[3], tol, [&](Point p) { halves.push_back(p); });
        EXPECT_LT(line.size() - 1, halves.size());
    }

    // A circle: each chord's sagitta within the tolerance, and no more chords than that needs.
    const Result r = read_svg(svg_file(R"~(<circle cx="200" cy="200" r="150" stroke="red" fill="none"/>)~",
                                       R"~(width="400" height="400")~"),
                              pixels());
    // The points are taken by reference from the first stroke, so the test has to stop here if
    // there is none.
    ASSERT_EQ(r.drawing.strokes.size(), 1u);
    const std::vector<Point>& c = r.drawing.strokes[0].points;
    EXPECT_EQ(c.front(), c.back());
    // The centre lies at half the page's height, so turning y over leaves it at 200,200. The
    // corners of the polyline lie on the circle itself, and only the chords between them run
    // inside it.
    for (const Point& p : c) EXPECT_NEAR(std::hypot(p.x - 200, p.y - 200), 150, 1e-9);
    // A chord spanning an angle s on radius r has the sagitta r(1 - cos(s/2)); setting that equal
    // to the tolerance and solving for s gives the widest step allowed.
    const double step = 2 * std::acos(1 - tol / 150);
    // Each half is rounded up by itself. At 96 pixels an inch the step is about 0.1004, so a half
    // needs 31.3 steps and takes 32, making 64 chords. Rounding the whole circle at once would
    // give 63.
    EXPECT_EQ(c.size() - 1, 2 * static_cast<size_t>(std::ceil(std::numbers::pi / step)));  // two half circles
}

TEST(SvgGeometry, ArcsByTheirFlags) {
    // From (0,0) to (100,0) on circles of radius 100: small or large, one side or the other.
    struct ArcCase {
        // These are the two flags of the SVG arc command; together they pick one of the four arcs
        // that join the same ends at the same radius.
        bool large, sweep;
        double mid_y;  // where the arc crosses x = 50, page pixels y down
    };
    // The chord is 100 long, so a centre lies sqrt(100² - 50²), about 86.6, from it. The arcs
    // therefore reach 13.4 from the chord when small and 186.6 when large.
    const double small = 100 - std::sqrt(100 * 100 - 50 * 50), large = 100 + std::sqrt(100 * 100 - 50 * 50);
    // With y running down, an arc with the sweep flag set goes over the top from left to right, so
    // its middle has a negative y.
    const ArcCase cases[] = {{false, true, -small}, {false, false, small}, {true, true, -large}, {true, false, large}};
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.large) + std::to_string(c.sweep));
        std::vector<Point> line;
        // The default Affine changes nothing here, so the points stay in the arc's own coordinates
        // with y running down, as mid_y expects.
        flatten_arc({0, 0}, 100, 100, 0, c.large, c.sweep, {100, 0}, Affine{}, 0.01, line);
        EXPECT_EQ(line.back(), (Point{100, 0}));
        double extreme = 0;
        for (const Point& p : line) {
            // Finds the centre from the middle of the arc, one radius back across the chord. For a
            // middle at -13.4 the centre is at 50,86.6; for one at -186.6 it is at 50,-86.6.
            EXPECT_NEAR(std::hypot(p.x - 50, p.y - (c.mid_y > 0 ? c.mid_y - 100 : c.mid_y + 100)), 100, 1e-6);
            // Compares sizes but keeps the sign, so an arc bulging to the wrong side fails below
            // even if it reaches the right distance.
            if (std::fabs(p.y) > std::fabs(extreme)) extreme = p.y;
        }
        // The farthest point of the arc may fall between two corners of the polyline, where the
        // chord can be up to 0.01 short of it; 0.02 covers that.
        EXPECT_NEAR(extreme, c.mid_y, 0.02);
    }
    // Radii too small for the ends grow until they reach: a half circle.
    std::vector<Point> half;
    flatten_arc({0, 0}, 1, 1, 0, false, true, {100, 0}, Affine{}, 0.01, half);
    // The ends are 100 apart, so the smallest circle that reaches both has a radius of 50 and its
    // centre halfway between them, at 50,0.
    for (const Point& p : half) EXPECT_NEAR(std::hypot(p.x - 50, p.y), 50, 1e-6);
    // A zero radius is a straight line.
    std::vector<Point> straight;
    flatten_arc({0, 0}, 0, 10, 0, false, true, {100, 0}, Affine{}, 0.01, straight);
    // The result holds the end alone: the arc's start is not added, since the line passed in is
    // expected to have it already.
    EXPECT_EQ(straight, (std::vector<Point>{{100, 0}}));
}

TEST(SvgReader, Dashes) {
    // A pattern of 10 and 5 repeats every 15, and its last dash is cut off by the line's end at
    // 50. An offset of 5 starts halfway through the first dash, so 5 of it is left and the next
    // begins at 10. A dash of 15 round the corner uses 10 before it and 5 after it, and keeps the
    // corner as a point. One negative length cancels the whole list.
    const Case cases[] = {
        {"on and off", R"~(<line x2="50" stroke="red" stroke-dasharray="10 5"/>)~",
         "1: 0,100 10,100 | 1: 15,100 25,100 | 1: 30,100 40,100 | 1: 45,100 50,100"},
        {"an odd list is taken twice", R"~(<line x2="50" stroke="red" stroke-dasharray="10"/>)~",
         "1: 0,100 10,100 | 1: 20,100 30,100 | 1: 40,100 50,100"},
        {"an offset", R"~(<line x2="30" stroke="red" stroke-dasharray="10 5" stroke-dashoffset="5"/>)~",
         "1: 0,100 5,100 | 1: 10,100 20,100 | 1: 25,100 30,100"},
        {"round a corner", R"~(<polyline points="0,0 10,0 10,10" stroke="red" fill="none" stroke-dasharray="15 100"/>)~",
         "1: 0,100 10,100 10,95"},
        {"scaled with the shape", R"~(<line x2="25" stroke="red" stroke-dasharray="5 5" transform="scale(2)"/>)~",
         "1: 0,100 10,100 | 1: 20,100 30,100 | 1: 40,100 50,100"},
        {"none, or a negative dash: solid", R"~(<line x2="10" stroke="red" stroke-dasharray="5 -1"/>)~", "1: 0,100 10,100"},
    };
    check(std::begin(cases), std::end(cases));
}

// The smallest box round the points drawn, in plotter units with y running up, so y1 is the bottom
// and y2 the top.
struct Ink {
    double x1, y1, x2, y2;
};

Ink ink_of(const Result& r) {
    // Starts inside out, so that the first point sets all four sides. If nothing was drawn it
    // stays that way, and comparisons with real positions fail.
    Ink b{1e300, 1e300, -1e300, -1e300};
    for (const Stroke& s : r.drawing.strokes)
        for (const Point& p : s.points) b = {std::min(b.x1, p.x), std::min(b.y1, p.y), std::max(b.x2, p.x), std::max(b.y2, p.y)};
    return b;
}

TEST(SvgReader, TextInTheStickFont) {
    // A capital's top at 0.72 of the font size above the baseline; H's stems at its edges.
    const Result h = read_svg(svg_file(R"~(<text x="10" y="50" font-size="20" fill="blue">H</text>)~"), pixels());
    ASSERT_EQ(h.refused, "");
    const Ink b = ink_of(h);
    // A baseline at y = 50 is the middle of the page, so it is 50 from the bottom edge as well;
    // the top of the letter is then at 64.4.
    EXPECT_NEAR(b.y1, 50, 1e-6);
    EXPECT_NEAR(b.y2, 50 + 0.72 * 20, 1e-6);
    EXPECT_GT(b.x1, 10);
    EXPECT_LT(b.x1, 10 + 0.2 * 20);  // its left bearing
    // A capital is 21 font units high and here 14.4 pixels, so the stems, 14 units apart, are 14.4
    // * 14 / 21 = 9.6 pixels from each other. The bearings at the sides are why this is less than
    // the glyph's own width.
    EXPECT_NEAR(b.x2 - b.x1, 0.72 * 20 * 16 / 21 * 0.875, 0.3);  // the stems 14 of the glyph's 16
    // The H is three strokes, its two stems and the bar, and all of them take the text's fill
    // colour.
    EXPECT_EQ(pens_of(h), "111 / #0000ff=1");

    // Anchors: the run ends at x, or is centred on it.
    auto width_at = [](const char* anchor) {
        // The same words at the same x, so only the anchor can move the ink.
        const std::string body = std::string(R"~(<text x="50" y="50" font-size="10" text-anchor=")~") + anchor + R"~(">Wide text</text>)~";
        return ink_of(read_svg(svg_file(body), pixels()));
    };
    const Ink start = width_at("start"), middle = width_at("middle"), end = width_at("end");
    EXPECT_GT(start.x1, 50);
    // The ink need not be centred exactly, since the run is placed by its full width and the space
    // left of the first letter can differ from that right of the last; hence a tolerance of a
    // whole pixel.
    EXPECT_NEAR((middle.x1 + middle.x2) / 2, 50, 1);
    EXPECT_LT(end.x2, 50);
    // An anchor may shift the run but must not change its width.
    EXPECT_NEAR(start.x2 - start.x1, end.x2 - end.x1, 1e-6);

    // Spans go on where the text was, or where they say; white space collapses.
    const Result spans = read_svg(
        svg_file(R"~(<text x="10" y="50" font-size="10">  A<tspan font-size="20">  A </tspan><tspan x="10" dy="20">A</tspan></text>)~"),
        pixels());
    const Ink all = ink_of(spans);
    // The last span's dy of 20 moves its baseline from 50 to 70 in the SVG, which is 30 from the
    // bottom of the page. The top of the ink below belongs to the A of size 20, still on the first
    // baseline.
    EXPECT_NEAR(all.y1, 30, 1e-6);  // the last A a line lower
    EXPECT_NEAR(all.y2, 50 + 0.72 * 20, 1e-6);

    // A transform turns the text; fonts we lack are named once; what has no glyph is left out.
    const Result turned = read_svg(
        svg_file(R"~(<text x="0" y="0" font-size="10" transform="translate(50 50) rotate(-90)">A</text>)~"), pixels());
    const Ink t = ink_of(turned);
    // Up in the letter's own coordinates becomes left after the turn, so the top, 7.2 above the
    // baseline, ends at 42.8. The text now runs up the page from 50, which the check on y1 below
    // confirms.
    EXPECT_NEAR(t.x1, 50 - 0.72 * 10, 1e-6);  // turned up: the letter's top to the left
    EXPECT_NEAR(t.x2, 50, 1e-6);
    EXPECT_GT(t.y1, 50);
    const Result named_text = read_svg(
        svg_file(R"~(<text x="10" y="50" font-family="Arial, sans-serif">Aé</text>)~"
                 R"~(<text x="10" y="50" font-family="'Arial'">B</text><text x="10" y="50" font-family="serif">C</text>)~"),
        pixels());
    // Arial is asked for twice, once in quotes, and appears once. The generic families sans-serif
    // and serif are not reported at all. The comparison below also fixes the order of the two
    // entries.
    const std::vector<std::string> named = {"font family 'Arial' (drawn in the Hershey simplex font)",
                                            "text characters the Hershey simplex font does not have (left out)"};
    EXPECT_EQ(named_text.drawing.not_drawn, named);
}

TEST(SvgReader, Hatching) {
    Options o = pixels();
    // The option is in millimetres and units_per_mm turns it back into pixels, so dividing here
    // gives a spacing of exactly 10 units.
    o.hatch_mm = 10 / kPxPerMm;  // 10 pixels apart
    const Result r = read_svg(svg_file(R"~(<rect x="10" y="10" width="50" height="50" fill="red" stroke="blue"/>)~"), o);
    ASSERT_EQ(r.refused, "");
    // The outline on the stroke's pen, the hatching inside it on the fill's.
    ASSERT_GT(r.drawing.strokes.size(), 5u);
    // The blue stroke comes first and so takes pen 1; the red fill takes pen 2, although the fill
    // stands first in the markup.
    EXPECT_EQ(r.drawing.strokes[0].pen, 1);
    size_t hatch = 0;
    for (size_t i = 1; i < r.drawing.strokes.size(); ++i) {
        const Stroke& s = r.drawing.strokes[i];
        EXPECT_EQ(s.pen, 2);
        for (const Point& p : s.points) {
            // The square runs from 10 to 60 both ways in the SVG; turned over on the page, its y
            // runs from 40 to 90. The small margin allows for rounding where a hatch line meets an
            // edge.
            EXPECT_GE(p.x, 10 - 1e-9);
            EXPECT_LE(p.x, 60 + 1e-9);
            EXPECT_GE(p.y, 40 - 1e-9);
            EXPECT_LE(p.y, 90 + 1e-9);
        }
        ++hatch;
    }
    // 45 degree lines 10 apart across a 50 square's diagonal of 70.7.
    EXPECT_GE(hatch, 6u);
    // 70.7 / 10 gives about seven lines, and the range leaves one either way for where the first
    // of them falls.
    EXPECT_LE(hatch, 8u);
    // Without --hatch, only the outline.
    EXPECT_EQ(read_svg(svg_file(R"~(<rect width="50" height="50" fill="red"/>)~"), pixels()).drawing.strokes.size(), 1u);
}

TEST(SvgReader, WhatIsLeftOutIsNamedOnce) {
    const Result r = read_svg(
        svg_file(R"~(<image width="10" height="10" xlink:href="photo.png"/><image/><line x2="10" stroke="red" marker-end="url(#m)"/>)~"
                 R"~(<g clip-path="url(#c)"><line x2="5" stroke="red"/></g><text x="1" y="1"><textPath>t</textPath></text>)~"
                 R"~(<style>g line { stroke: red } @media print { line { stroke: blue } }</style>)~"),
        pixels());
    EXPECT_EQ(r.refused, "");
    // The style sheet entries come first although the style element stands last in the markup, so
    // the order here is not simply that of the file. The two images make one entry.
    const std::vector<std::string> named = {
        "style sheet selectors such as 'g line'", "style sheet rules @media", "images (not read)",
        "markers (not drawn)", "clip paths (what they cut away is drawn)", "text on a path (left out)"};
    EXPECT_EQ(r.drawing.not_drawn, named);
    // The line with a marker and the line under the clip path are still drawn; leaving out a
    // feature does not drop the shape that uses it.
    EXPECT_EQ(r.drawing.strokes.size(), 2u);
}

TEST(SvgReader, UnsafeOrUnreadableFilesAreRefused) {
    // Opens and closes the given number of groups. The cases with 220 and 300 levels meet two
    // different bounds, 200 and 256, each with its own message.
    auto nested = [](int levels) {
        std::string deep;
        for (int i = 0; i < levels; ++i) deep += "<g>";
        for (int i = 0; i < levels; ++i) deep += "</g>";
        return deep;
    };
    // Ten uses of the level below, eight levels: 10^8 lines from a file of a few kilobytes.
    std::string multiplied = R"~(<defs><line id="l0" x2="1" stroke="red"/>)~";
    // Level 1 holds ten uses of the single line, level 2 ten uses of level 1, and so on, so each
    // level draws ten times as much while adding only ten short elements to the file.
    for (int level = 1; level <= 8; ++level) {
        multiplied += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) multiplied += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
        multiplied += "</g>";
    }
    // The levels all sit in defs and draw nothing by themselves; this one use of the top level
    // sets off the whole expansion.
    multiplied += R"~(</defs><use xlink:href="#l8"/>)~";
    // Here the file is complete, root included, because some cases need a document type, a broken
    // root or no content at all, which svg_file cannot give.
    struct Refused {
        const char* name;
        std::string file;
        const char* why;  // the start of the reason
    };
    const Refused cases[] = {
        {"billion laughs",
         R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)~"
         R"~(<svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>)~",
         "entity declarations are refused"},
        {"an external entity",
         R"~(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg xmlns="http://www.w3.org/2000/svg"><text>&x;</text></svg>)~",
         "entity declarations are refused"},
        {"a use of another file", svg_file(R"~(<use xlink:href="other.svg#part"/>)~"), "a use of another file ('other.svg#part')"},
        {"a use of a web page", svg_file(R"~(<use href="http://example.org/x.svg#a"/>)~"), "a use of another file"},
        {"a use cycle", svg_file(R"~(<g id="a"><line x2="1" stroke="red"/><use xlink:href="#a"/></g>)~"),
         "a use refers to an element that holds that use ('#a'): a cycle"},
        {"a use of itself", svg_file(R"~(<use id="u" xlink:href="#u"/>)~"), "a use refers to an element"},
        {"nesting beyond bounds", svg_file(nested(220)), "elements nested deeper than 200"},
        {"nesting beyond the parser's bounds", svg_file(nested(300)), "elements nested deeper than 256"},
        {"uses multiplying beyond the file's size", svg_file(multiplied), "it "},
        {"not XML", "<svg><g></svg>", "not a well-formed XML file:"},
        {"not SVG", R"~(<html xmlns="http://www.w3.org/1999/xhtml"/>)~", "not an SVG drawing: its first element is <html>"},
        {"empty", "", "not a well-formed XML file"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = read_svg(c.file, pixels());
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix. A file that was not refused has an empty reason and fails here too.
        EXPECT_EQ(r.refused.rfind(c.why, 0), 0u) << r.refused;
        // A refusal must leave no partial drawing: the cycle case has a good line before the
        // faulty use, and that line must not come out either.
        EXPECT_TRUE(r.drawing.strokes.empty());
    }
    // A DTD named by the file is not loaded, and no reason to refuse it.
    const Result dtd = read_svg(R"~(<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" )~"
                                R"~("http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)~" +
                                    svg_file(R"~(<line x2="10" stroke="red"/>)~"),
                                pixels());
    // The line is drawn as usual on the 100 pixel page, so a document type naming an outside DTD
    // changes nothing in the result.
    EXPECT_EQ(strokes_of(dtd), "1: 0,100 10,100");
}

}  // namespace
}  // namespace kora::drawing::svg
