// SPDX-License-Identifier: MIT
// The walk over the document with SVG++: one context per element, carrying the transform to
// the page's pixels and the inherited properties; shapes, uses and text handed to the scene.
#include "traversal.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "document.h"
#include "scene.h"
#include "svgpp.h"
#include "text.h"

// SVG++ leaves the font shorthand to its user: its text goes on as a string does.
namespace svgpp {
// The specialisation has to stand in SVG++'s own namespace and come before the traversal below is
// instantiated. The text it passes on reaches Element::set for font, which takes it apart.
template <SVGPP_TEMPLATE_ARGS>
struct value_parser<tag::attribute::font, SVGPP_TEMPLATE_ARGS_PASS> : value_parser<tag::type::string, SVGPP_TEMPLATE_ARGS_PASS> {};
}  // namespace svgpp

namespace kora::drawing::svg {

namespace {

namespace tag = svgpp::tag;
constexpr const char* kInkscapeNs = "http://www.inkscape.org/namespaces/inkscape";

// A paint is kept as it was written, not as a pen: currentColor and paint servers are resolved by
// key_of when a shape or text is drawn, so an inherited paint can still depend on the element that
// draws.
struct Paint {
    enum Kind : uint8_t { kNone, kColour, kCurrent, kServer };
    Kind kind = kNone;
    int rgb = 0;
    std::string server;  // the paint server's id
};

std::string hex(int rgb) {
    char text[8];
    // The mask keeps the result to six digits, so "#", the digits and the closing null fill the 8
    // bytes exactly; a negative int would otherwise print eight digits. 255 gives "#0000ff".
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xffffff);
    return text;
}

// What children inherit.
struct Style {
    Paint stroke;
    // Black, so a shape with no paint properties at all is filled and, having no stroke, is drawn
    // by its outline in "#000000".
    Paint fill{Paint::kColour, 0, {}};
    // Read when a paint is resolved, not when it is set: a child with its own color changes what
    // an inherited currentColor means for that child.
    int colour = 0;  // for currentColor
    double stroke_width = 1;
    double stroke_opacity = 1, fill_opacity = 1;
    bool visible = true;
    bool evenodd = false;
    std::vector<double> dashes;
    double dash_offset = 0;
    double font_size = 16;
    std::string font_family;
    Anchor anchor = Anchor::kStart;
    bool markers = false;
};

// What the whole walk shares.
struct Walk {
    Scene& scene;
    const Document& doc;
    // Holds the chain of targets from the outermost use down to the current one.
    // Use::on_exit_element adds its target before loading it and takes it out afterwards, so
    // finding a target already here means a cycle, while two uses of it side by side are fine.
    std::set<const xmlNode*> in_use;  // the elements that the uses being drawn refer to
};

template <class T, class... U>
constexpr bool is_one_of = (std::is_same_v<T, U> || ...);

// The context that SVG++ builds for an element and the base of the others. It lives on the stack
// and holds its own copy of the inherited state, so what an element or its children set never
// leaks back to the parent or to siblings.
class Element {
public:
    // For the root svg alone: its depth stays 0, which is how set_viewport knows the page's
    // viewport from a nested one.
    Element(Walk& walk, xmlNode* root) : walk_(walk), node_(root) {}
    // Runs before the element's own attributes are read, so what it copies is the parent's
    // finished state. hidden_, is_switch_ and switch_done_ are not copied and start out false.
    Element(Element& parent, xmlNode* const& node)
        : walk_(parent.walk_),
          node_(node),
          matrix_(parent.matrix_),
          style_(parent.style_),
          length_(parent.length_),
          depth_(parent.depth_ + 1),
          layer_(parent.layer_) {
        // Runs again whenever a use draws the same node, so the count follows what is drawn rather
        // than the length of the file.
        scene().count_element();
        if (depth_ > kMaxDepth)
            scene().refuse("elements nested deeper than " + std::to_string(kMaxDepth) + " (through use) are refused");
        // The children decide among themselves in document order, through the parent's
        // switch_done_. With a first child that has requiredExtensions and two plain ones after
        // it, the first is hidden, the second sets the flag and is drawn, and the third is hidden.
        if (parent.is_switch_) {
            // A switch draws its first child that needs nothing we lack.
            if (parent.switch_done_ || !attribute(node, "requiredExtensions").empty() ||
                !attribute(node, "requiredFeatures").empty()) {
                hidden_ = true;
            } else {
                parent.switch_done_ = true;
            }
        }
        is_switch_ = std::strcmp(reinterpret_cast<const char*>(node->name), "switch") == 0;
        // Depth 1 means a direct child of the root svg. A layer group nested deeper keeps the
        // layer_ copied from its parent, so its shapes count to the outer layer.
        if (depth_ == 1 && !parent.in_use_ && attribute(node, "groupmode", kInkscapeNs) == "layer") {
            std::string label = attribute(node, "label", kInkscapeNs);
            if (label.empty()) label = attribute(node, "id");
            layer_ = scene().add_layer(label);
        }
        in_use_ = parent.in_use_;
    }

    // Const, yet it gives a mutable Scene, because Walk holds a reference: const members such as
    // key_of, and the policies that see a const context, can still report to the scene.
    Scene& scene() const { return walk_.scene; }
    // Text outside text elements (an a or textPath inside one) is not drawn.
    template <class Range>
    void set_text(const Range&) {}
    // Covers this element alone; visibility is a separate test, made where something is drawn.
    // Control asks this before going into an element's content, and the exit handlers ask it
    // before drawing.
    bool shown() const { return !hidden_ && scene().live(); }
    void on_exit_element() {}

    // Transform events
    void transform_matrix(const boost::array<double, 6>& m) {
        // The new transform goes on the right, so it acts on a point first and the ancestors' act
        // after it. Under a parent's scale(2), translate(10) takes x = 0 to 10 and then to 20.
        matrix_ = matrix_ * Affine{m[0], m[1], m[2], m[3], m[4], m[5]};
    }

    // Viewport events
    void set_viewport(double, double, double width, double height) {
        // Percentage lengths are measured against this size, here and in the children, which copy
        // length_.
        length_.set_viewport_size(width, height);
        if (depth_ == 0) scene().set_page(width, height);
    }
    // Inside a viewBox, user units are the viewBox's, so percentages are taken from its size and
    // no longer from the viewport's.
    void set_viewbox_size(double width, double height) { length_.set_viewport_size(width, height); }
    // SVG++ calls this for a viewport or viewBox of no width or height.
    void disable_rendering() { hidden_ = true; }
    const Length& length_factory() const { return length_; }

    // Properties
    void set(tag::attribute::display, tag::value::none) { hidden_ = true; }
    // Visibility goes into the inherited style and not into hidden_, so the children of a hidden
    // group are still visited and one of them can make itself visible again. display="none" sets
    // hidden_ and ends the whole subtree.
    void set(tag::attribute::visibility, tag::value::visible) { style_.visible = true; }
    void set(tag::attribute::visibility, tag::value::hidden) { style_.visible = false; }
    void set(tag::attribute::visibility, tag::value::collapse) { style_.visible = false; }
    void set(tag::attribute::opacity, double v) {
        // The negated test takes in NaN as well. An opacity between 0 and 1 changes nothing: the
        // element is drawn in full.
        if (!(v > 0)) hidden_ = true;  // the group is not seen at all
    }
    void set(tag::attribute::stroke_opacity, double v) { style_.stroke_opacity = v; }
    void set(tag::attribute::fill_opacity, double v) { style_.fill_opacity = v; }
    void set(tag::attribute::stroke_width, double v) { style_.stroke_width = v; }
    void set(tag::attribute::fill_rule, tag::value::nonzero) { style_.evenodd = false; }
    void set(tag::attribute::fill_rule, tag::value::evenodd) { style_.evenodd = true; }
    void set(tag::attribute::color, int rgb) { style_.colour = rgb; }
    void set(tag::attribute::stroke_dasharray, tag::value::none) { style_.dashes.clear(); }
    template <class Range>
    void set(tag::attribute::stroke_dasharray, const Range& lengths) {
        style_.dashes.assign(boost::begin(lengths), boost::end(lengths));
        for (double d : style_.dashes)
            if (!(d >= 0)) style_.dashes.clear();  // a negative dash makes the whole list void
    }
    void set(tag::attribute::stroke_dashoffset, double v) { style_.dash_offset = v; }
    void set(tag::attribute::font_size, double v) {
        // A size of zero or less leaves the inherited one standing. The em factor moves together
        // with the size, so that later lengths in em, here and in children, follow it.
        if (v > 0) {
            style_.font_size = v;
            length_.set_em_coefficient(v);
        }
    }
    template <class Value>
        requires is_one_of<Value, tag::value::xx_small, tag::value::x_small, tag::value::small,
                           tag::value::medium, tag::value::large, tag::value::x_large, tag::value::xx_large,
                           tag::value::larger, tag::value::smaller>
    void set(tag::attribute::font_size, Value) {
        // CSS's absolute sizes at a 16 px medium, and a step of 1.2 up and down.
        constexpr bool larger = std::is_same_v<Value, tag::value::larger>;
        constexpr bool smaller = std::is_same_v<Value, tag::value::smaller>;
        // Medium keeps the 16 given here, and the lines below replace it for the other absolute
        // sizes. From an inherited 20, larger gives 24.
        double v = larger ? style_.font_size * 1.2 : smaller ? style_.font_size / 1.2 : 16;
        if constexpr (std::is_same_v<Value, tag::value::xx_small>) v = 9;
        if constexpr (std::is_same_v<Value, tag::value::x_small>) v = 10;
        if constexpr (std::is_same_v<Value, tag::value::small>) v = 13;
        if constexpr (std::is_same_v<Value, tag::value::large>) v = 18;
        if constexpr (std::is_same_v<Value, tag::value::x_large>) v = 24;
        if constexpr (std::is_same_v<Value, tag::value::xx_large>) v = 32;
        set(tag::attribute::font_size(), v);
    }
    // The font shorthand: [style] [variant] [weight] size[/line-height] family, ...
    template <class Range>
        requires requires { typename Range::const_iterator; }
    // The constraint admits character ranges alone; a keyword tag, which has no iterators, falls
    // through to the catch-all set. The first word that reads as a size splits the text: in "bold
    // 12px/15px Arial, serif", "bold" gives 0 and is passed over, "12px" sets the size, and what
    // follows the line height is the family.
    void set(tag::attribute::font, const Range& r) {
        const std::string text(boost::begin(r), boost::end(r));
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ') ++i;
            size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '/') ++end;
            const std::string word = text.substr(i, end - i);
            if (const double size = font_size_of(word); size > 0) {
                set(tag::attribute::font_size(), size);
                // Moves from the slash to the space after the line height. If there is none, find
                // gives npos, and the test on the next line leaves the inherited family in place.
                if (end < text.size() && text[end] == '/') end = text.find(' ', end);  // the line height
                if (end != std::string::npos && end < text.size()) style_.font_family = text.substr(end + 1);
                return;
            }
            i = end;
        }
    }
    template <class Range>
    void set(tag::attribute::font_family, const Range& r) {
        style_.font_family.assign(boost::begin(r), boost::end(r));
    }
    void set(tag::attribute::text_anchor, tag::value::start) { style_.anchor = Anchor::kStart; }
    void set(tag::attribute::text_anchor, tag::value::middle) { style_.anchor = Anchor::kMiddle; }
    void set(tag::attribute::text_anchor, tag::value::end) { style_.anchor = Anchor::kEnd; }

    // stroke and fill: none, currentColor, a colour, or a paint server with or without a
    // fallback.
    template <class P>
        requires is_one_of<P, tag::attribute::stroke, tag::attribute::fill>
    void set(P p, tag::value::none) {
        paint(p) = Paint{};
    }
    template <class P>
        requires is_one_of<P, tag::attribute::stroke, tag::attribute::fill>
    void set(P p, tag::value::currentColor) {
        paint(p) = Paint{Paint::kCurrent, 0, {}};
    }
    template <class P>
        requires is_one_of<P, tag::attribute::stroke, tag::attribute::fill>
    void set(P p, int rgb, tag::skip_icc_color = tag::skip_icc_color()) {
        // The defaulted tag lets this one overload take a colour with or without an ICC colour
        // after it; the ICC part is ignored.
        paint(p) = Paint{Paint::kColour, rgb, {}};
    }
    template <class P, class Iri>
        requires is_one_of<P, tag::attribute::stroke, tag::attribute::fill>
    void set(P p, tag::iri_fragment, const Iri& id) {
        // Only the id is kept. key_of looks it up when something is painted with it, so a server
        // that no drawn element uses is never reported.
        paint(p) = Paint{Paint::kServer, 0, std::string(boost::begin(id), boost::end(id))};
    }
    template <class P, class Iri, class Fallback>
        requires is_one_of<P, tag::attribute::stroke, tag::attribute::fill>
    void set(P p, tag::iri_fragment, const Iri& id, Fallback) {
        set(p, tag::iri_fragment(), id);
    }
    template <class P, class Iri, class... Fallback>
        requires is_one_of<P, tag::attribute::stroke, tag::attribute::fill>
    void set(P p, const Iri&, Fallback...) {
        scene().name("paint from other files (drawn as black)");
        paint(p) = Paint{Paint::kColour, 0, {}};
    }

    // Markers: named, not drawn.
    template <class M, class Iri>
        requires is_one_of<M, tag::attribute::marker, tag::attribute::marker_start, tag::attribute::marker_mid,
                           tag::attribute::marker_end>
    void set(M, tag::iri_fragment, const Iri&) {
        // Only noted here. The shape that is drawn with the flag set does the naming, so markers
        // on hidden shapes go unmentioned.
        style_.markers = true;
    }
    template <class M>
        requires is_one_of<M, tag::attribute::marker, tag::attribute::marker_start, tag::attribute::marker_mid,
                           tag::attribute::marker_end>
    void set(M, tag::value::none) {
        style_.markers = false;
    }
    template <class A, class Iri>
        requires is_one_of<A, tag::attribute::clip_path, tag::attribute::mask>
    void set(A, tag::iri_fragment, const Iri&) {
        scene().name(std::is_same_v<A, tag::attribute::mask> ? "masks (what they hide is drawn)"
                                                             : "clip paths (what they cut away is drawn)");
    }

    // Everything else draws nothing on a plotter.
    template <class... A>
    void set(const A&...) {}

protected:
    // A CSS length as a font size, in user units; 0 when it is none.
    double font_size_of(const std::string& word) const {
        // Any word may come in here, and 0 tells the caller to try the next one. strtod leaves end
        // at the start when there is no number, and the negated comparison turns away zero,
        // negatives and NaN.
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end == word.c_str() || !(v > 0)) return 0;
        const std::string unit = end;
        if (unit.empty() || unit == "px") return v;
        if (unit == "pt") return length_.create_length(v, tag::length_units::pt());
        if (unit == "pc") return length_.create_length(v, tag::length_units::pc());
        if (unit == "mm") return length_.create_length(v, tag::length_units::mm());
        if (unit == "cm") return length_.create_length(v, tag::length_units::cm());
        if (unit == "in") return length_.create_length(v, tag::length_units::in());
        // em and % refer to the size in force before the font property, which the caller replaces
        // only after this returns: with 16 inherited, "1.5em" gives 24 and "120%" gives 19.2.
        if (unit == "em") return v * style_.font_size;
        if (unit == "%") return v / 100 * style_.font_size;
        return 0;
    }

    // Picks the slot by the attribute's type, so that one set of overloads serves both stroke and
    // fill.
    template <class P>
    Paint& paint(P) {
        return std::is_same_v<P, tag::attribute::stroke> ? style_.stroke : style_.fill;
    }
    // The pen key of a paint as it stands here; empty when nothing is painted.
    PaintKey key_of(const Paint& p, double opacity) const {
        // An opacity of zero counts as no paint, so a shape with a fully transparent stroke falls
        // back to the outline of its fill. Any opacity above zero is drawn at full strength.
        if (!(opacity > 0)) return {};
        switch (p.kind) {
            case Paint::kNone: return {};
            // The key is the colour's normalised text, so the same colour written in different
            // ways in the file comes out as one pen.
            case Paint::kColour: return hex(p.rgb);
            case Paint::kCurrent: return hex(style_.colour);
            case Paint::kServer: break;
        }
        bool gradient = false;
        // The flag tells a gradient apart from everything else that an id may stand for; whatever
        // is not a gradient is handled as a pattern below.
        std::string colour = gradient_colour(walk_.doc, p.server, gradient);
        if (gradient) {
            scene().name("gradients (drawn in their first stop's colour)");
            return colour;
        }
        scene().name("patterns (each drawn as a colour of its own)");
        // Built from the id, so all that is painted with the same server shares one key, and
        // different ids get different keys.
        return "url(#" + p.server + ")";
    }

    Walk& walk_;
    xmlNode* node_;
    // Complete only once the element's attributes are read. Shape applies it as path events
    // arrive, and Use extends it before its target is loaded, since the target's context copies
    // it.
    Affine matrix_;  // this element's user space to the page's pixels
    Style style_;
    Length length_;
    // 0 at the root. What a use draws goes on counting from the use, so chains of uses come up
    // against kMaxDepth too.
    int depth_ = 0;
    int layer_ = 0;
    // Not passed on to children and needs no passing on: Control does not enter the content of an
    // element that has it set.
    bool hidden_ = false;
    bool is_switch_ = false;
    // Belongs to the switch but is read and set by its children's constructors.
    bool switch_done_ = false;
    bool in_use_ = false;  // inside what a use refers to: layers are not its own
};

// A shape: its path in user units, flattened into the page's pixels once the element and its
// transform are read.
class Shape : public Element {
public:
    Shape(Element& parent, xmlNode* const& node) : Element(parent, node) {}

    void path_move_to(double x, double y, tag::coordinate::absolute) {
        // Starts a new polyline in any case. One that gets no second point, as in two moves in a
        // row, is dropped on exit.
        lines_.push_back({{matrix_({x, y})}, false});
        at_ = start_ = {x, y};
    }
    void path_line_to(double x, double y, tag::coordinate::absolute) {
        line().points.push_back(matrix_({x, y}));
        at_ = {x, y};
    }
    void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                              tag::coordinate::absolute) {
        std::vector<Point>& pts = line().points;
        // Flattening appends to a polyline that may already have points, so the difference counts
        // just the new ones. line() has to come first, because it may start the polyline.
        const size_t before = pts.size();
        // Transforming the control points gives the same curve as transforming the curve, so the
        // tolerance can be applied in page pixels, whatever the element's scale.
        flatten_cubic(matrix_(at_), matrix_({x1, y1}), matrix_({x2, y2}), matrix_({x, y}), tolerance(), pts);
        scene().count_points(pts.size() - before);
        at_ = {x, y};
    }
    // Each control point of the cubic lies two thirds of the way from an end to the quadratic's
    // control point. From (0, 0) by (3, 6) to (6, 0) they are (2, 4) and (4, 4). at_ is read for
    // the arguments before the cubic moves it.
    void path_quadratic_bezier_to(double x1, double y1, double x, double y, tag::coordinate::absolute) {
        // The cubic of the same curve.
        path_cubic_bezier_to(at_.x + 2.0 / 3 * (x1 - at_.x), at_.y + 2.0 / 3 * (y1 - at_.y), x + 2.0 / 3 * (x1 - x),
                             y + 2.0 / 3 * (y1 - y), x, y, tag::coordinate::absolute());
    }
    void path_elliptical_arc_to(double rx, double ry, double rotation, bool large_arc, bool sweep, double x, double y,
                                tag::coordinate::absolute) {
        std::vector<Point>& pts = line().points;
        const size_t before = pts.size();
        // Unlike the cubic, the arc is passed in user units along with the matrix: its radii and
        // rotation are not points and cannot be sent through the transform one by one.
        flatten_arc(at_, rx, ry, rotation, large_arc, sweep, {x, y}, matrix_, tolerance(), pts);
        scene().count_points(pts.size() - before);
        at_ = {x, y};
    }
    void path_close_subpath() {
        if (lines_.empty()) return;
        lines_.back().closed = true;
        // A path goes on from the start of a closed subpath.
        at_ = start_;
        // Opens a polyline at the start point in case drawing goes on without a move. After "M0 0
        // L10 0 L10 10 Z L5 5" the second polyline runs from (0, 0) to (5, 5); if nothing follows
        // the Z, it keeps a single point and is dropped on exit.
        lines_.push_back({{matrix_(at_)}, false});
    }
    void path_exit() {}

    void on_exit_element() {
        if (!shown() || !style_.visible) return;
        ShapeLook look;
        // A stroke of no width counts as no stroke, so the shape is then treated as filled only.
        const PaintKey stroke = style_.stroke_width > 0 ? key_of(style_.stroke, style_.stroke_opacity) : PaintKey();
        look.fill = key_of(style_.fill, style_.fill_opacity);
        // A shape without a stroke is outlined with the fill's pen. If there is no fill either, it
        // still goes to the scene, with both keys empty.
        look.outline = stroke.empty() ? look.fill : stroke;
        look.evenodd = style_.evenodd;
        // Takes out the single points left by moves with nothing drawn after them and by closed
        // subpaths.
        std::erase_if(lines_, [](const Polyline& l) { return l.points.size() < 2; });
        if (stroke.empty()) {
            // A shape only filled is drawn by the outline of what it fills: every part closed.
            for (Polyline& l : lines_) l.closed = true;
        } else if (!style_.dashes.empty()) {
            // Dashes are given in user units but lines_ is in pixels. At a scale of 2, dashes of 5
            // and 3 with an offset of 1 become 10 and 6 with an offset of 2. One factor serves for
            // all directions, so under an uneven scale the lengths are a compromise.
            const double k = matrix_.scale();
            for (double d : style_.dashes) look.dashes.push_back(d * k);
            look.dash_offset = style_.dash_offset * k;
        }
        if (style_.markers) scene().name("markers (not drawn)");
        scene().add_shape(lines_, look, layer_);
    }

private:
    // Chords are shorter than their curve: dashes laid along coarse ones would drift from
    // their places along it.
    double tolerance() const { return scene().tolerance_px() * (style_.dashes.empty() ? 1 : 0.1); }

    // The polyline being drawn. Drawing that begins without a move gets one started at at_, so
    // callers may append without checking for an empty list.
    Polyline& line() {
        if (lines_.empty()) lines_.push_back({{matrix_(at_)}, false});
        return lines_.back();
    }

    std::vector<Polyline> lines_;
    Point at_, start_;  // user units
};

// Declared ahead because Referenced holds a reference to a Use, while its members need the full
// class and so are defined after it.
class Use;

// An svg or symbol that a use draws: the use's width and height are its viewport's.
class Referenced : public Element {
public:
    Referenced(Use& use, xmlNode* const& node);
    void get_reference_viewport_size(double& width, double& height);

private:
    Use& use_;
};

// Collects the target and placement from the attributes and draws nothing until on_exit_element,
// when x, y, width, height and transform are known in whatever order they were written.
class Use : public Element {
public:
    Use(Element& parent, xmlNode* const& node) : Element(parent, node) {}

    using Element::set;
    template <class Iri>
    void set(tag::attribute::xlink::href, tag::iri_fragment, const Iri& id) {
        target_.assign(boost::begin(id), boost::end(id));
    }
    template <class Iri>
    void set(tag::attribute::xlink::href, const Iri& iri) {
        // A target with no fragment tag names something outside this document. This refuses the
        // drawing rather than leaving the element out, as a missing local id does.
        scene().refuse("a use of another file ('" + std::string(boost::begin(iri), boost::end(iri)) +
                       "') is refused: a drawing is read from its own file alone");
    }
    void set(tag::attribute::x, double v) { x_ = v; }
    void set(tag::attribute::y, double v) { y_ = v; }
    void set(tag::attribute::width, double v) { width_ = v; }
    void set(tag::attribute::height, double v) { height_ = v; }

    void on_exit_element();

    // Public because Referenced reads them. Any value from 0 up counts as given, so a width of 0
    // is passed on and not taken for a missing one.
    double width_ = -1, height_ = -1;  // not given

private:
    std::string target_;
    double x_ = 0, y_ = 0;
};

Referenced::Referenced(Use& use, xmlNode* const& node) : Element(use, node), use_(use) {}

// A dimension that the use does not give is left as SVG++ passed it in, so width and height are
// overridden independently.
void Referenced::get_reference_viewport_size(double& width, double& height) {
    if (use_.width_ >= 0) width = use_.width_;
    if (use_.height_ >= 0) height = use_.height_;
}

// Text and tspan: runs of characters with their positions and looks, laid out and drawn by
// the outermost text element.
class Text : public Element {
public:
    // Chosen when the parent is not a Text: this element owns a run, marked with its own address,
    // and will draw it. own_ is declared before run_, so the run is built before the reference is
    // bound to it.
    Text(Element& parent, xmlNode* const& node) : Element(parent, node), own_(this), run_(own_) {}
    // A parent that is a Text picks this overload, so nested tspans at any depth write into the
    // outermost run. Their own_ stays unused with a null owner.
    Text(Text& parent, xmlNode* const& node) : Element(parent, node), run_(parent.run_) {}

    using Element::set;
    template <class Range>
    void set(tag::attribute::x, const Range& r) {
        if (auto v = first(r)) run_.at_x(*v);
    }
    template <class Range>
    void set(tag::attribute::y, const Range& r) {
        if (auto v = first(r)) run_.at_y(*v);
    }
    template <class Range>
    void set(tag::attribute::dx, const Range& r) {
        // Shifts add up until the next characters are placed, so the dx of a text and of a tspan
        // that opens it both count. at_x and at_y overwrite instead.
        if (auto v = first(r)) run_.shift_x(*v);
    }
    template <class Range>
    void set(tag::attribute::dy, const Range& r) {
        if (auto v = first(r)) run_.shift_y(*v);
    }

    // Called for each stretch of characters, on the context of the innermost text or tspan, so
    // each piece carries the look in force there. Hidden text is not added to the run at all.
    template <class Range>
    void set_text(const Range& text) {
        if (!shown() || !style_.visible) return;
        if (!style_.font_family.empty()) run_.family(style_.font_family);
        const PaintKey fill = key_of(style_.fill, style_.fill_opacity);
        // Letters are single strokes, so one pen has to do: the fill's if there is one, otherwise
        // the stroke's.
        TextLook look{fill.empty() ? key_of(style_.stroke, style_.stroke_opacity) : fill, style_.font_size,
                      style_.anchor, layer_};
        run_.add(std::string(boost::begin(text), boost::end(text)), look);
    }

    void on_exit_element() {
        // Only the outermost text draws, once all its tspans are in: a middle or end anchor needs
        // the whole chunk's width. Its own matrix_ serves the entire run.
        if (run_.owner() == this) run_.draw(matrix_, scene());
    }

private:
    template <class Range>
    std::optional<double> first(const Range& r) {
        // Positions come as lists with one value per character. The first places the run and the
        // rest are reported, so "10 20 30" gives 10; an empty list changes nothing.
        auto it = boost::begin(r);
        if (it == boost::end(r)) return std::nullopt;
        if (std::next(it) != boost::end(r)) scene().name("text placed glyph by glyph (each run at its first place)");
        return *it;
    }

    TextRun own_;
    TextRun& run_;
};

// What is left out, named once.
class Unread : public Element {
public:
    Unread(Element& parent, xmlNode* const& node) : Element(parent, node) {
        const std::string what = reinterpret_cast<const char*>(node->name);
        if (what == "image") scene().name("images (not read)");
        else if (what == "textPath") scene().name("text on a path (left out)");
        else scene().name(what + " elements (left out)");
        // Keeps Control from going into the content, so shapes or text inside a foreignObject are
        // not drawn either.
        hidden_ = true;
    }
};

// Tells SVG++ which context class to build, from the parent's context type and the element's tag.
// Elements without a specialisation, such as g, a and svg, get a plain Element that only carries
// state to its children.
struct Factories {
    template <class Parent, class ElementTag, class Enable = void>
    struct apply {
        using type = svgpp::factory::context::on_stack_with_xml_element<Element>;
    };
};
template <class Parent, class ElementTag>
struct Factories::apply<Parent, ElementTag,
                        std::enable_if_t<boost::mpl::has_key<svgpp::traits::shape_elements, ElementTag>::value>> {
    using type = svgpp::factory::context::on_stack_with_xml_element<Shape>;
};
template <class Parent>
struct Factories::apply<Parent, tag::element::use_, void> {
    using type = svgpp::factory::context::on_stack_with_xml_element<Use>;
};
// Applies only when the svg is the direct target of a use, because the parent type must be Use. A
// nested svg anywhere else is a plain Element and keeps its own size.
template <>
struct Factories::apply<Use, tag::element::svg, void> {
    using type = svgpp::factory::context::on_stack_with_xml_element<Referenced>;
};
template <>
struct Factories::apply<Use, tag::element::symbol, void> {
    using type = svgpp::factory::context::on_stack_with_xml_element<Referenced>;
};
template <class Parent, class ElementTag>
struct Factories::apply<Parent, ElementTag,
                        std::enable_if_t<is_one_of<ElementTag, tag::element::text, tag::element::tspan>>> {
    using type = svgpp::factory::context::on_stack_with_xml_element<Text>;
};
template <class Parent, class ElementTag>
struct Factories::apply<Parent, ElementTag,
                        std::enable_if_t<is_one_of<ElementTag, tag::element::image, tag::element::foreignObject,
                                                   tag::element::textPath, tag::element::tref>>> {
    using type = svgpp::factory::context::on_stack_with_xml_element<Unread>;
};

struct Control {
    // Asked once the element's attributes are read, so display, opacity and the choice made by a
    // switch are already known.
    template <class Context>
    static bool proceed_to_element_content(const Context& c) {
        return c.shown();
    }
    // Ends the walk early: once the scene is no longer live, the remaining siblings are skipped at
    // each level on the way out.
    template <class Context>
    static bool proceed_to_next_child(const Context& c) {
        return c.scene().live();
    }
    template <class Context, class Xml>
    static bool process_child(const Context&, const Xml&) {
        return true;
    }
};

// Files as browsers take them: what cannot be read is passed over, never a reason to stop.
template <class Context>
struct Lenient {
    using context_type = Context;
    // Returning true tells SVG++ to go on, here and in the handlers below. This one also reports
    // the name, since something that might have been visible is missing from the drawing.
    template <class Xml, class Name>
    static bool unknown_element(const Context& parent, const Xml&, const Name& name) {
        parent.scene().name("<" + std::string(boost::begin(name), boost::end(name)) + "> elements (left out)");
        return true;
    }
    template <class... A>
    static bool unknown_attribute(const A&...) {
        return true;
    }
    template <class... A>
    static bool unexpected_attribute(const A&...) {
        return true;
    }
    template <class... A>
    static bool required_attribute_not_found(const A&...) {
        return true;
    }
    // The property is then not set, so the inherited or default value stands.
    template <class... A>
    static bool parse_failed(const A&...) {
        return true;
    }
    template <class... A>
    static bool unexpected_element(const A&...) {
        return true;
    }
    template <class... A>
    static bool negative_value(const A&...) {
        return true;
    }
};

// Path data and points after every other attribute of their element: a transform written after
// them still applies to them, and they are flattened through it.
struct Deferred {
    // Elements other than the three below defer nothing. The order matters for stroke-dasharray as
    // well: tolerance() looks at the dashes while the path is flattened.
    template <class ElementTag>
    struct apply {
        using type = boost::mpl::empty_sequence;
    };
};
template <>
struct Deferred::apply<tag::element::path> {
    using type = boost::mpl::vector1<tag::attribute::d>;
};
template <>
struct Deferred::apply<tag::element::polyline> {
    using type = boost::mpl::vector1<tag::attribute::points>;
};
template <>
struct Deferred::apply<tag::element::polygon> {
    using type = boost::mpl::vector1<tag::attribute::points>;
};

// Takes SVG++'s default order and changes two things: the geometry that comes last, and for svg
// and symbol the viewport attributes that come first, followed by the event that makes SVG++ work
// out the viewport from them.
struct Attributes : svgpp::policy::attribute_traversal::default_policy {
    using get_deferred_attributes_by_element = Deferred;
    // A viewport's size before the lengths that are percentages of it.
    using get_priority_attributes_by_element = boost::mpl::if_<
        boost::mpl::has_key<boost::mpl::set<tag::element::svg, tag::element::symbol>, boost::mpl::_1>,
        boost::mpl::vector<tag::attribute::x, tag::attribute::y, tag::attribute::width, tag::attribute::height,
                           tag::attribute::viewBox, tag::attribute::preserveAspectRatio,
                           svgpp::notify_context<tag::event::after_viewport_attributes>>::type,
        boost::mpl::empty_sequence>;
};

using ProcessedElements =
    boost::mpl::set<tag::element::svg, tag::element::g, tag::element::a, tag::element::switch_, tag::element::use_,
                    tag::element::path, tag::element::rect, tag::element::line, tag::element::circle,
                    tag::element::ellipse, tag::element::polyline, tag::element::polygon, tag::element::text,
                    tag::element::tspan, tag::element::image, tag::element::foreignObject, tag::element::textPath,
                    tag::element::tref>::type;

using OwnAttributes =
    boost::mpl::set<tag::attribute::transform, tag::attribute::display, tag::attribute::visibility,
                    tag::attribute::opacity, tag::attribute::stroke, tag::attribute::fill, tag::attribute::color,
                    tag::attribute::stroke_width, tag::attribute::stroke_opacity, tag::attribute::fill_opacity,
                    tag::attribute::fill_rule, tag::attribute::stroke_dasharray, tag::attribute::stroke_dashoffset,
                    tag::attribute::font, tag::attribute::font_size, tag::attribute::font_family,
                    tag::attribute::text_anchor,
                    tag::attribute::marker, tag::attribute::marker_start, tag::attribute::marker_mid,
                    tag::attribute::marker_end, tag::attribute::clip_path, tag::attribute::mask,
                    boost::mpl::pair<tag::element::use_, tag::attribute::xlink::href>,
                    boost::mpl::pair<tag::element::text, tag::attribute::dx>,
                    boost::mpl::pair<tag::element::text, tag::attribute::dy>,
                    boost::mpl::pair<tag::element::tspan, tag::attribute::x>,
                    boost::mpl::pair<tag::element::tspan, tag::attribute::y>,
                    boost::mpl::pair<tag::element::tspan, tag::attribute::dx>,
                    boost::mpl::pair<tag::element::tspan, tag::attribute::dy>>::type;

using ProcessedAttributes = boost::mpl::fold<
    boost::mpl::protect<boost::mpl::joint_view<svgpp::traits::shapes_attributes_by_element,
                                               svgpp::traits::viewport_attributes>>,
    OwnAttributes, boost::mpl::insert<boost::mpl::_1, boost::mpl::_2>>::type;

using Traversal = svgpp::document_traversal<
    svgpp::processed_elements<ProcessedElements>, svgpp::processed_attributes<ProcessedAttributes>,
    svgpp::viewport_policy<svgpp::policy::viewport::as_transform>, svgpp::context_factories<Factories>,
    svgpp::length_policy<svgpp::policy::length::forward_to_method<Element, const Length>>,
    svgpp::document_traversal_control_policy<Control>, svgpp::error_policy<Lenient<Element>>,
    svgpp::attribute_traversal_policy<Attributes>, svgpp::xml_element_policy<XmlElements>,
    svgpp::transform_events_policy<svgpp::policy::transform_events::forward_to_method<Element>>>;

void Use::on_exit_element() {
    if (!shown() || target_.empty()) return;
    const auto found = walk_.doc.ids.find(target_);
    // A dangling reference is passed over with a note, and the rest of the drawing goes on.
    if (found == walk_.doc.ids.end()) return scene().name("uses of elements that are not there");
    const xmlNode* target = found->second;
    // insert reports false when a use further out is already drawing this target. Without the
    // test, such a pair would load each other until the depth limit.
    if (!walk_.in_use.insert(target).second)
        return scene().refuse("a use refers to an element that holds that use ('#" + target_ + "'): a cycle");
    // The offset goes on the right of the use's own transform, so it is scaled with it: with
    // scale(2) and x = 5 the target's origin lands at 10. This and in_use_ must be set before
    // loading, since the target's context copies both.
    matrix_ = matrix_ * Affine{1, 0, 0, 1, x_, y_};
    in_use_ = true;
    // The target is loaded as a child of this use and inherits its style, matrix and layer. symbol
    // is added to the processed elements here alone, so a symbol is drawn only through a use.
    Traversal::load_referenced_element<
        svgpp::referencing_element<tag::element::use_>, svgpp::expected_elements<svgpp::traits::reusable_elements>,
        svgpp::processed_elements<boost::mpl::insert<ProcessedElements, tag::element::symbol>::type>>::
        load(const_cast<xmlNode*>(target), *this);
    // Lets a later use draw the same target again.
    walk_.in_use.erase(target);
}

}  // namespace

void traverse(const Document& doc, Scene& scene) {
    // Every context refers to this object, so it has to outlive the whole load below.
    Walk walk{scene, doc, {}};
    Element root(walk, doc.root);
    if (!doc.page_known) scene.page_unknown();
    try {
        Traversal::load_document(doc.root, root);
    } catch (const std::exception& e) {
        scene.refuse(std::string("it cannot be read: ") + e.what());
    }
}

}  // namespace kora::drawing::svg
