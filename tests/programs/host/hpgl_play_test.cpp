// SPDX-License-Identifier: MIT
// HP-GL files as requests: motions in every spelling, pens, speeds and line types, scaling,
// polygons and rectangles the plotter would draw, and what is named instead of played.
#include <gtest/gtest.h>

#include <sstream>

#include "hpgl_play.h"

namespace kora::host {
namespace {

// The requests between begin and end, as script lines ("move 0 0", "draw 5 -3", ...).
std::string body(const HpglPlay& p) {
    // Renders a plot as one string, so that a table row can state what it expects in a line. The
    // begin and end requests are checked here and left out of the text, which is why an empty plot
    // compares equal to "".
    std::ostringstream s;
    const auto& rs = p.requests;
    EXPECT_GE(rs.size(), 2u);
    // A failed EXPECT_GE only records the failure and carries on, so this return is what keeps
    // front() and back() from being called on an empty list.
    if (rs.size() < 2) return "";
    EXPECT_EQ(rs.front().request.code, KORA_BEGIN_PLOT);
    EXPECT_EQ(rs.back().request.code, KORA_END_PLOT);
    for (size_t i = 1; i + 1 < rs.size(); ++i) {
        const kora_request& r = rs[i].request;
        // The casts read each coordinate as a signed 16-bit number: a field holding 0xFFF5 prints
        // as -11, not 65525.
        auto x = static_cast<int16_t>(r.x), y = static_cast<int16_t>(r.y);
        switch (r.code) {
            case KORA_MOVE: s << "move " << x << " " << y; break;
            case KORA_DRAW: s << "draw " << x << " " << y; break;
            case KORA_SELECT_PEN: s << "pen " << x; break;
            case KORA_PEN_SPEED: s << "speed " << x; break;
            case KORA_LINE_TYPE: s << "linetype " << x; break;
            case KORA_PEN_UP: s << "up"; break;
            // An unexpected code still leaves its number in the text, so the comparison fails and
            // shows it rather than losing it.
            default: s << "code " << r.code; break;
        }
        // With four requests the body is at 1 and 2: 1 + 2 < 4 writes a separator, 2 + 2 < 4 does
        // not, so the text never ends in "; ".
        s << (i + 2 < rs.size() ? "; " : "");
    }
    return s.str();
}

TEST(HpglPlay, Motions) {
    struct Case {
        const char* name;
        const char* hpgl;
        const char* requests;
    };
    // A lift is sent as "up" only when no move follows to raise the pen. Halves round away from
    // zero here: .5 gives 1 and 2.5 gives 3. In the last row the line back from 40000,0 to 0,10
    // enters the range at x 32767, where y is 10 * (40000 - 32767) / 40000 = 1.8, hence the move
    // to 32767 2 before the draw.
    const Case cases[] = {
        {"an empty file is an empty plot", "", ""},
        {"pen up and down with points; no move to where the pen is",
         "IN;PU0,0;PD100,0,100,100;PU;", "draw 100 0; draw 100 100; up"},
        {"without terminators", "PU5,0;PA100,0PD100,100", "move 5 0; move 100 0; draw 100 100"},
        {"blanks, line ends and lower case", "pu 10 20\r\npd\n30,40 ;",
         "move 10 20; draw 30 40"},
        {"relative after absolute", "PA100,100;PD;PR10,-20,5,0;PU;",
         "move 100 100; draw 110 80; draw 115 80; up"},
        {"fractions round to the nearest unit", "PU10.4,-10.6;PD.5,2.5;",
         "move 10 -11; draw 1 3"},
        {"a dot where the pen went down and up", "PU5,5;PD;PU;",
         "move 5 5; draw 5 5; up"},
        {"pen down then points draws once", "PU5,5;PD;PA6,6;", "move 5 5; draw 6 6"},
        {"IN lifts a lowered pen: the move that follows raises it", "PD1,1;IN;PA2,2;", "draw 1 1; move 2 2"},
        {"a lift and a draw in place is sent as a lift", "PD1,1;PU;PD;PU;", "draw 1 1; up; draw 1 1; up"},
        {"device control is skipped", "\x1b.I81;;17:\x1b.N;19:\x1b.@;IN;PA5,5;", "move 5 5"},
        {"PE data is drawn, its pen left down", "PE7<=_c_e;PA3,3;", "move 0 2; draw 0 5; draw 3 3"},
        {"a comment's text is skipped", "CO \"PD9,9\";PA4,4;", "move 4 4"},
        {"a point beyond 16 bits is left out", "PA40000,0;PU1,1;", "move 1 1"},
        {"a draw beyond 16 bits is cut at the edge", "PA0,0;PD40000,0,0,10;",
         "draw 32767 0; move 32767 2; draw 0 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(play_hpgl(c.hpgl)), c.requests);
    }
}

TEST(HpglPlay, PensSpeedsAndLineTypes) {
    struct Case {
        const char* hpgl;
        const char* requests;
    };
    // Negative line types follow the six positive ones, so -1 becomes 7 and -6 becomes 12. LT
    // without a number is request 0, whereas LT0 and LT7 send nothing at all. VS,12 leaves its
    // first number empty and the second is taken as the speed.
    const Case cases[] = {
        {"SP3;", "pen 3"},          {"SP;", "pen 0"},           {"VS10;", "speed 10"},
        {"VS,12;", "speed 12"},     {"LT2;LT;", "linetype 2; linetype 0"},      {"LT2;", "linetype 2"},
        {"LT6,4;", "linetype 6"},   {"LT-1;", "linetype 7"},    {"LT-6;", "linetype 12"},
        {"LT0;", ""},               {"LT7;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hpgl);
        EXPECT_EQ(body(play_hpgl(c.hpgl)), c.requests);
    }
}

TEST(HpglPlay, ScalingMapsUserUnitsBetweenP1AndP2) {
    struct Case {
        const char* name;
        const char* hpgl;
        const char* requests;
    };
    // Worked numbers: 2000 of 10000 user units over 8128 plotter units is 1625.6, sent as 1626,
    // and 8000 is 6502.4, sent as 6502. In the second row 50 of 100 lands halfway between P1 and
    // P2, at 1500 2000, although IP came after SC. In the fourth, IP50,50 shifts P2 from 100 to
    // 150 to keep the distance, so user 10,10, the far corner, is 150 150. The two rows that end
    // scaling would give 20 20 if it were still on.
    const Case cases[] = {
        {"IP then SC", "IP0,0,8128,8128;SC0,10000,0,10000;PU2000,2000;PD8000,2000;",
         "move 1626 1626; draw 6502 1626"},
        {"SC then IP", "SC0,100,0,100;IP1000,1000,2000,3000;PA50,50;", "move 1500 2000"},
        {"relative steps are scaled, not moved", "IP0,0,200,400;SC0,100,0,100;PA10,10;PR5,5;",
         "move 20 40; move 30 60"},
        {"IP with P1 alone moves P2 along", "IP0,0,100,100;SC0,10,0,10;IP50,50;PA10,10;",
         "move 150 150"},
        {"SC; ends scaling", "IP0,0,200,200;SC0,100,0,100;SC;PA10,10;", "move 10 10"},
        {"IN ends scaling", "IP0,0,200,200;SC0,100,0,100;IN;PA10,10;", "move 10 10"},
        {"SC without IP: the sheet's P1 and P2", "SC0,100,0,100;PA10,10;", "move 1000 750"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(play_hpgl(c.hpgl)), c.requests);
    }
}

TEST(HpglPlay, FiguresThePlotterWouldDraw) {
    struct Case {
        const char* name;
        const char* hpgl;
        const char* requests;
    };
    // Points given between PM0 and PM2 are only collected, and EP is what sends them. The first
    // polygon lifts its pen before PM2, so it returns to 10 10 by a move, and the following
    // PD30,30 starts from there. The third has the pen down at PM2, so its closing side is drawn
    // to 0 0. A rectangle leaves the pen as it found it: EA with the pen up ends in a lift, ER
    // with it down goes on drawing to 5 5.
    const Case cases[] = {
        {"a polygon is drawn when edged, closed only with the pen down, then the pen is back, raised",
         "PA10,10;PM0;PD;PA20,10,20,20;PU;PM2;EP;PD30,30;",
         "move 10 10; draw 20 10; draw 20 20; move 10 10; draw 30 30"},
        {"a polygon never edged draws nothing", "PA10,10;PM0;PD;PA20,10;PM2;PU50,50;",
         "move 10 10; move 50 50"},
        {"pen-up steps of a polygon stay moves", "PA0,0;PM0;PD;PA5,0;PU;PA9,9;PD;PA9,0;PM2;EP;",
         "draw 5 0; move 9 9; draw 9 0; draw 0 0; up"},
        {"an edged rectangle", "PA1,2;EA11,22;", "move 1 2; draw 11 2; draw 11 22; draw 1 22; draw 1 2; up"},
        {"a relative one, with the pen down it stays down", "PD1,2;ER10,20;PA5,5;",
         "draw 1 2; draw 11 2; draw 11 22; draw 1 22; draw 1 2; draw 5 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(play_hpgl(c.hpgl)), c.requests);
    }
}

TEST(HpglPlay, WhatCannotBePlayedIsNamedOncePerKind) {
    // VS and LT0 each appear twice to show that a repeated kind adds no second message. LT2,3 and
    // VS5,2 are played in part: the line type and the speed are sent, and only the extra number is
    // reported.
    HpglPlay p = play_hpgl("IN;PA1,1;XY1;VS;VS;LT0;LT0;LT2,3;SP2;VS5,2;PA40000,1;");
    EXPECT_EQ(body(p), "move 1 1; linetype 2; pen 2; speed 5");
    const std::vector<std::string> want = {
        "not played: XY (unknown)",
        "not played: VS without a speed (the plotter's default)",
        "not played: LT0 (line types are 1 to 6 and -1 to -6)",
        "not played: LT pattern lengths (the driver's own are used)",
        "not played: VS for one pen (taken for every pen)",
        "not played: points beyond -32768 to 32767",
    };
    // Comparing the whole vector also fixes the order, which is that of first appearance in the
    // input.
    EXPECT_EQ(p.unplayable, want);
    // What a plotter would take in silence is not named; what it draws is drawn.
    EXPECT_TRUE(play_hpgl("BP;IN;DF;PS100;WU1;TR0;LA1,4;IP;PG;OH;OI;\x1b.B").unplayable.empty());
    // A hex escape takes every hex digit after it. \x03 ends the label here because W is not one;
    // an instruction starting with A to F would need the string split after the escape.
    EXPECT_TRUE(play_hpgl("CI100;LBab\x03WG1,2,3;PW.3;FT3,10;RA50,50;").unplayable.empty());
}

TEST(HpglPlay, LabelsCirclesAndFillsBecomeDraws) {
    // Each becomes requests the driver carries: nothing but moves, draws and lifts.
    for (const char* hpgl : {"PA100,100;LBAB\x03", "PA500,500;CI100;", "PA0,0;FT1;RA100,100;",
                             "PA0,0;EW300,0,90;"}) {
        SCOPED_TRACE(hpgl);
        const HpglPlay p = play_hpgl(hpgl);
        int draws = 0;
        // This walks the whole plot, framing requests included, so begin and end have to be among
        // the accepted codes. A pen, speed or line type request would fail the check.
        for (const auto& r : p.requests) {
            const uint16_t c = r.request.code;
            EXPECT_TRUE(c == KORA_BEGIN_PLOT || c == KORA_END_PLOT || c == KORA_MOVE || c == KORA_DRAW ||
                        c == KORA_PEN_UP);
            draws += c == KORA_DRAW;
        }
        // A lower bound, not an exact count, so that a change in how finely arcs or letters are
        // divided does not break the test.
        EXPECT_GE(draws, 4);
        EXPECT_TRUE(p.unplayable.empty());
    }
}

}  // namespace
}  // namespace kora::host
