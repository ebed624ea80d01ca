// SPDX-License-Identifier: MIT
// Short instruction strings and the vectors each must give, read whole and byte by byte.
#include "drawing/hpgl/interpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kora::hpgl {
namespace {

// Records the plot as text: "M x,y" moves, "D x,y" draws (rounded), "U" lifts, "P n" pens,
// "L ..." line types; and what was named.
struct Record : Sink {
    std::ostringstream out;
    // The messages in the order they came; the tests compare the whole list, so order and repeats
    // count.
    std::vector<std::string> named;
    // Pen-down segments with unrounded ends, for tests that measure. A dot is a segment whose two
    // ends are equal.
    std::vector<std::pair<Point, Point>> strokes;
    // Where the last move or draw ended: draw_to gets only its end point, so the start comes from
    // here.
    Point at;
    void put(const char* what, Point p) {
        // Rounding to whole units keeps the expected text free of fractions and of "-0".
        out << what << " " << std::lround(p.x) << "," << std::lround(p.y) << "; ";
    }
    void move_to(Point p) override {
        put("M", p);
        at = p;
    }
    void draw_to(Point p) override {
        put("D", p);
        strokes.push_back({at, p});
        at = p;
    }
    void lift() override { out << "U; "; }
    void select_pen(int n) override { out << "P " << n << "; "; }
    std::string style = "solid";
    void line_type(const LineStyle& s) override {
        const std::string now = s.solid ? std::string("solid") : std::to_string(s.pattern);
        if (now != style) out << "L " << now << "; ";  // only changes: IP re-announces the style
        style = now;
    }
    void not_drawn(const std::string& what) override { named.push_back(what); }
};

// Plots on a sheet of 10000 by 7500 plotter units and returns the record without its last "; ".
// With `bytewise` each feed call gets a single byte, so an instruction, number or escape sequence
// is cut at each possible place and the interpreter has to carry its state across calls.
std::string run(const std::string& hpgl, bool bytewise = false) {
    Record r;
    Interpreter in(r, hpgl::Setup{{0, 0, 10000, 7500}});
    if (bytewise) {
        for (char c : hpgl) in.feed(static_cast<unsigned char>(c));
    } else {
        in.feed(hpgl);
    }
    in.finish();
    std::string s = r.out.str();
    return s.empty() ? s : s.substr(0, s.size() - 2);
}

TEST(Interpreter, InstructionsToVectors) {
    struct Case {
        const char* name;
        std::string hpgl;
        const char* vectors;
    };
    // Some expected numbers, worked out. IP0,0,1000,1000 with SC0,10,0,10 makes a user unit 100
    // plotter units, so PU1,1 lands on 100,100. Isotropic SC on a 2000 by 1000 frame takes the
    // smaller scale, 100, and centres the 1000 left over, so x starts at 500. A fill 30 high with
    // a 14-unit pen has rows at 0, 14 and 28. In the FP case FT3 asks for 10, but the rows still
    // stand 14 apart, and the row at 14 breaks between 10 and 20 for the inner ring.
    const Case cases[] = {
        {"motions, lower case, blanks, CR LF and signs as separators", "pu 10 20\r\npd30-40;PR5,5;",
         "M 10,20; D 30,-40; D 35,-35"},
        {"PCL escapes and device control passed over",
         "\x1b" "E\x1b%0B\x1b.I81;;17:\x1b.N;19:IN;PU1,1;PD2,2;\x1b%0A\x1b" "E", "M 1,1; D 2,2"},
        {"a device-control instruction that takes no parameters ends at its letter",
         "PU0,0;PD10,\x1b.Y20;", "D 10,20"},
        {"a universal exit and its PJL lines", "\x1b%-12345X@PJL ENTER LANGUAGE=HPGL2\r\nPD5,0;",
         "D 5,0"},
        {"IP and SC", "IP0,0,1000,1000;SC0,10,0,10;PU1,1;PD2,1;", "M 100,100; D 200,100"},
        {"IR: P1 and P2 as percentages of the paper", "IR0,0,50,50;SC0,1,0,1;PD1,1;", "D 5000,3750"},
        {"isotropic SC", "IP0,0,2000,1000;SC0,10,0,10,1;PU0,0;PD10,10;", "M 500,0; D 1500,1000"},
        {"AA through 90 degrees at the default 5-degree chords, 18 of them",
         "PU100,0;PD;AA0,0,90;", "M 100,0; D 100,9; D 98,17; D 97,26; D 94,34; D 91,42; D 87,50; "
         "D 82,57; D 77,64; D 71,71; D 64,77; D 57,82; D 50,87; D 42,91; D 34,94; D 26,97; D 17,98; "
         "D 9,100; D 0,100"},
        {"AR with a chord angle of its own, pen up: a move", "PU100,0;AR-100,0,-90,45;PD0,0;",
         "M 100,0; M 71,-71; M 0,-100; D 0,0"},
        {"AT through three points", "PU0,0;PD;AT50,50,100,0,90;", "D 50,50; D 100,0"},
        {"RT relative", "PU0,0;PD;RT50,-50,100,0,90;", "D 50,-50; D 100,0"},
        {"AT on one line is a line", "PU0,0;PD;AT5,5,10,10;", "D 10,10"},
        {"CI from angle 0, the pen back at the centre, raised", "PU0,0;CI10,90;PD5,5;",
         "M 10,0; D 0,10; D -10,0; D 0,-10; D 10,0; U; M 0,0; D 5,5"},
        {"EA and ER outlines", "PU0,0;EA10,20;ER-5,-5;", "D 10,0; D 10,20; D 0,20; D 0,0; U; D -5,0; D -5,-5; "
                                                         "D 0,-5; D 0,0; U"},
        {"RA: a solid fill at the pen's width (0.35 mm, 14 units)", "PU0,0;RA100,30;",
         "D 100,0; M 100,14; D 0,14; M 0,28; D 100,28; U"},
        {"FT3 hatching at its spacing and angle", "FT3,25,90;PU0,0;RR60,60;",
         "M 50,0; D 50,60; M 25,60; D 25,0; M 0,0; D 0,60; U"},
        {"FT4 cross-hatching", "FT4,50,0;PU10,10;RR90,90;", "M 10,10; M 10,50; D 100,50; M 100,10; D 100,100; M 50,100; D 50,10; U"},
        {"EW and WG: a wedge's outline from the centre", "PU0,0;EW100,0,90,45;",
         "D 100,0; D 71,71; D 0,100; D 0,0; U"},
        {"a polygon edged, closed with the pen down", "PU0,0;PM0;PD100,0,100,100;PM2;EP;",
         "D 100,0; D 100,100; D 0,0; U"},
        {"a polygon's closure left open with the pen up", "PU0,0;PM0;PD100,0,100,100;PU;PM2;EP;",
         "D 100,0; D 100,100; U"},
        {"FP: even-odd fill of two rings, hatched no finer than the pen", "FT3,10;PU0,0;PM0;PD30,0,30,30,0,30;PM1;PU10,10;PD20,10,20,20,10,20;PM2;FP;",
         "D 30,0; M 30,14; D 20,14; M 10,14; D 0,14; M 0,28; D 30,28; U"},
        {"BZ: a Bezier curve within a unit of the curve", "PU0,0;PD;BZ0,100,100,100,100,0;",
         "D 1,18; D 4,33; D 9,46; D 16,56; D 23,64; D 32,70; D 41,74; D 50,75; D 59,74; D 68,70; "
         "D 77,64; D 84,56; D 91,46; D 96,33; D 99,18; D 100,0"},
        {"PE: absolute, relative, pen up, fractional bits",
         "PE7<=_c_e;PE7>c<=g_g_;", "M 0,2; D 0,5; U; M 1,0; D 2,0"},
        {"IW clips what crosses the window", "IW0,0,50,50;PU-10,10;PD100,10;", "M 0,10; D 50,10"},
        {"RO 90 turns the plot about the paper", "RO90;PU0,0;PD100,0;", "M 10000,0; D 10000,100"},
        {"PS sets the paper: RO turns about it", "PS2000,1000;RO180;PU0,0;PD10,0;",
         "M 2000,1000; D 1990,1000"},
        {"a dot where the pen went down and up", "PU5,5;PD;PU;", "M 5,5; D 5,5; U"},
        {"LT while lettering: drawn solid", "LT2;DT*;PU0,0;LB.*", "L 2; L solid; M 38,11; D 33,5; D 38,0; D 42,5; D 38,11; U; L 2"},
        {"symbol mode: the character's cell centred on each point", "SM.;PU100,100;",
         "M 100,100; M 100,54; D 95,49; D 100,44; D 105,49; D 100,54; U"},
    };
    // Whole and byte by byte must give the same text; a case that fails only the second time
    // points to state lost between feed calls. A plot that begins with PU0,0 shows no "M 0,0",
    // since the pen already stands there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.hpgl), c.vectors);
        EXPECT_EQ(run(c.hpgl, true), c.vectors);
    }
}

// Labels are placed as the stick font places them: SI width and cap height, 1.5 widths a
// cell, 2 heights a line, the label origin.
TEST(Interpreter, LabelsByPositionAndExtent) {
    struct Case {
        const char* name;
        std::string hpgl;
        double x1, y1, x2, y2;  // the strokes' box
    };
    // SI0.25,0.5: characters 100 wide and 200 high; "HH" reaches 100 + 150 = 250 along. The
    // simplex H's stems stand 6.25 inside its character width.
    const std::string si = "SI0.25,0.5;DT*;";
    // Some boxes, worked out. LO5 shifts the 250 by 200 label by half its size: 1006.25 - 125 =
    // 881.25 and 1000 - 100 = 900. CR LF goes down two heights, 400, so the bottom is 600. SR1,2
    // takes 1% of 10000 and 2% of 7500: 100 wide and 150 high. Pitch 6.8 gives cells of 1016 / 6.8
    // = 149.41. The italic case reaches 37.35 further right than the upright one, a quarter of its
    // height.
    const Case cases[] = {
        {"LO1 from the point", si + "PU1000,1000;LBHH*", 1006.25, 1000, 1243.75, 1200},
        {"LO5 centred on it", si + "LO5;PU1000,1000;LBHH*", 881.25, 900, 1118.75, 1100},
        {"LO9 right, top", si + "LO9;PU1000,1000;LBHH*", 756.25, 800, 993.75, 1000},
        {"DI0,1 runs upwards", si + "DI0,1;PU1000,1000;LBHH*", 800, 1006.25, 1000, 1243.75},
        {"CR LF: the second line under the first", si + "PU1000,1000;LBH\r\nH*", 1006.25, 600, 1093.75, 1200},
        {"SR: relative to P1 and P2", "SR1,2;DT*;PU0,0;LBH*", 6.25, 0, 93.75, 150},
        // gnuplot's stick font: fixed spacing, 6.8 characters an inch, cells of 149.4 units,
        // characters 99.6 wide and a cell high.
        {"SD's pitch", "SD1,277,2,0,3,6.8,5,0,6,0,7,48;SS;DT*;PU1000,1000;LBHH*", 1006.23, 1000, 1242.79, 1149.41},
        {"SD after SI takes over", si + "SD3,6.8;PU1000,1000;LBHH*", 1006.23, 1000, 1242.79, 1149.41},
        {"SI after SD takes over", "SD3,6.8;" + si + "PU1000,1000;LBHH*", 1006.25, 1000, 1243.75, 1200},
        // Proportional spacing: each character as wide as its glyph (H: 1.375 character widths,
        // its stems 0.25 in), at SD's height: 23 points are as large as pitch 4.5.
        {"proportional spacing, by SD's height", "SD2,1,4,23;DT*;PU1000,1000;LBHH*", 1037.63, 1000, 1376.30, 1225.78},
        {"AD for the alternate font", "SD3,20;AD3,6.8;SA;DT*;PU1000,1000;LBHH*", 1006.23, 1000, 1242.79, 1149.41},
        {"italic posture leans the tops", "SD3,6.8,5,1;DT*;PU1000,1000;LBHH*", 1006.23, 1000, 1280.14, 1149.41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        Interpreter in(r, hpgl::Setup{{0, 0, 10000, 7500}});
        in.feed(c.hpgl);
        in.finish();
        // Without strokes the box below would keep its starting values and the four checks would
        // report meaningless numbers.
        ASSERT_FALSE(r.strokes.empty());
        // The box starts inside out, so the first point sets all four sides.
        double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
        for (const auto& [a, b] : r.strokes) {
            for (Point p : {a, b}) {
                x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
            }
        }
        // Within one plotter unit, 0.025 mm: tight enough to tell the label origins and fonts
        // apart, but not the 6.25 and 6.23 stem insets.
        EXPECT_NEAR(x1, c.x1, 1) << "left";
        EXPECT_NEAR(y1, c.y1, 1) << "bottom";
        EXPECT_NEAR(x2, c.x2, 1) << "right";
        EXPECT_NEAR(y2, c.y2, 1) << "top";
        // These fonts and origins are drawn as asked, so nothing may be reported as left out.
        EXPECT_TRUE(r.named.empty());
    }
}

TEST(Interpreter, WhatIsNotDrawnIsNamedOnce) {
    Record r;
    Interpreter in(r);
    // XY comes twice and two labels follow CS7, yet each gives one entry. The lone q stands last,
    // so no second letter can complete it, and it is named in upper case.
    in.feed("XY1;XY2;CS7;LBa\x03LBb\x03LT12;RO45;q");
    in.finish();
    EXPECT_EQ(r.named, (std::vector<std::string>{"XY (unknown)", "character set 7 (drawn as the standard set)",
                                                 "LT12 (no such line type)", "RO other than 0, 90, 180 or 270",
                                                 "the stray letter 'Q'"}));
}

TEST(Interpreter, FontsAndLineTypesNameWhatIsNotDrawn) {
    Record r;
    Interpreter in(r);
    // SD6,3 and AD6,3 ask for the same missing weight and share one entry. UL2 has a negative gap
    // and UL1 gaps that add up to nothing. UL3's forty-digit number must be read without harm and
    // adds no entry of its own.
    in.feed("SD6,3;AD6,3;SD7,5;UL9,50,50;UL2,-1,50;UL1,0,0;UL3," + std::string(40, '1') + ";");
    in.finish();
    EXPECT_EQ(r.named, (std::vector<std::string>{"stroke weights (drawn at the pen's width)",
                                                 "typefaces other than the stick font (drawn in the stick font)",
                                                 "UL9 (no such line type)", "UL with a gap outside 0 to 100 (ignored)",
                                                 "UL with a pattern of no length (ignored)"}));
}

// Hatch lines stand `spacing` apart: in plotter units when FT came with scaling off, whatever
// scaling comes later; in user units, scaled as the fill is drawn, when it came with scaling on.
TEST(Interpreter, HatchSpacingInTheUnitsFtWasGivenIn) {
    // 8128 plotter units over 10000 user units: one user unit is 0.8128 plotter units.
    const std::string sheet = "IP0,0,8128,8128;SC0,10000,0,10000;";
    struct Case {
        const char* name;
        std::string hpgl;
        double spacing;
    };
    // In the first case FT4 comes while SC without parameters has scaling off, so 53 stays 53
    // although scaling is on again for the fill. In the second, 53 user units become 53 * 0.8128 =
    // 43.08. In the third the scale is gone when the fill is drawn, so 53 counts as plotter units.
    const Case cases[] = {
        {"plotutils: scaling off for FT, on again for the fill", sheet + "PA1000,1000;LT;SC;FT4,53,45;" + sheet +
         "PA1000,1000;RA3000,3000;", 53},
        {"given in user units: scaled", sheet + "FT3,53,45;PA1000,1000;RA3000,3000;", 53 * 0.8128},
        {"user units, scaling off by the fill: plotter units", sheet + "FT3,53,0;SC;PA1000,1000;RA3000,3000;", 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        Interpreter in(r);
        in.feed(c.hpgl);
        in.finish();
        // Lines of each direction, by their distance from the origin across that direction.
        std::map<long, std::set<double>> across;
        for (const auto& [a, b] : r.strokes) {
            // Strokes run back and forth: a direction and its reverse are one.
            const double angle = std::fmod(std::atan2(b.y - a.y, b.x - a.x) + 2 * std::numbers::pi, std::numbers::pi);
            // An angle just under 180 degrees rounds to 180; the remainder puts it with 0, the
            // same direction. FT4 gives two keys, one for each set of lines.
            const long key = std::lround(angle * 180 / std::numbers::pi) % 180;
            // The end point projected on the line's normal: a level line at y = 1000 has offset
            // 1000. Rounding to a thousandth lets strokes on one line fall together, and the set
            // sorts the offsets so that neighbours in it are neighbouring lines.
            across[key].insert(std::round((-a.x * std::sin(angle) + a.y * std::cos(angle)) * 1000) / 1000);
        }
        ASSERT_FALSE(across.empty());
        for (const auto& [direction, offsets] : across) {
            // With a single offset the loop below would check nothing. A side of 2000 user units
            // is about 1626 plotter units, some 30 rows at 53, so more than 5 is easily met.
            ASSERT_GT(offsets.size(), 5u) << direction;
            for (auto it = std::next(offsets.begin()); it != offsets.end(); ++it)
                EXPECT_NEAR(std::fabs(*it - *std::prev(it)), c.spacing, 0.01) << "at " << direction << " degrees";
        }
    }
}

TEST(Interpreter, FillsAndArcsStayBounded) {
    // A hatch far finer than the figure and a huge arc: bounded work, strokes finite.
    Record r;
    Interpreter in(r);
    // None of these may add a message: the list checked at the end holds the fill's alone.
    in.feed("PM1000000000000000;PM2;LO99999999999;CS99999999999;FT99999999999;");  // numbers past int
    // Taken literally, a side of 1000000000 units at 14 units a row is over 71 million rows, and a
    // chord angle of 0.0001 degrees cuts a circle into 3.6 million chords. Fill and curves
    // therefore need limits of their own.
    in.feed("FT3,0.0001;PU0,0;RA1000000000,1000000000;CI100000000000,0.0001;AA0,0,99999999999;");
    in.finish();
    // kMaxFillStrokes bounds the fill; the extra 1000 leaves room for the chords of the circle and
    // the arc.
    EXPECT_LE(r.strokes.size(), Interpreter::kMaxFillStrokes + 1000);
    for (const auto& [a, b] : r.strokes)
        for (double v : {a.x, a.y, b.x, b.y}) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(r.named, (std::vector<std::string>{"fills of more than 20000 strokes (cut short)"}));
}

}  // namespace
}  // namespace kora::hpgl
