// SPDX-License-Identifier: MIT
// HP-GL files as requests: motions in every spelling, pens, speeds and line types, scaling,
// polygons and rectangles the plotter would draw, and what is named instead of played.
#include <gtest/gtest.h>

#include <sstream>

#include "drawing/play/hpgl_drawing.h"
#include "drawing/play/requests.h"

namespace kora::drawing {
namespace {

// Turns HP-GL text into the requests sent to the plotter driver and compares them with readable
// scripts. The text passes through read_hpgl, which makes a drawing, and then through play, which
// makes the list of requests and the list of what was not played. body prints the first list
// between its begin and end markers, so a case is one string in and one string out. The tables go
// from plain motions through pens and line types to scaling, figures and labels.
Requests play_hpgl(std::string_view text) { return play(read_hpgl(text)); }

// The requests between begin and end, as script lines ("move 0 0", "move 0 0; draw 5 -3", ...).
std::string body(const Requests& p) {
    std::ostringstream s;
    const auto& rs = p.requests;
    // The expectation only records a failure and carries on, so the return below it is what keeps
    // front and back from being called on an empty list.
    EXPECT_GE(rs.size(), 2u);
    if (rs.size() < 2) return "";
    EXPECT_EQ(rs.front().code, KORA_BEGIN_PLOT);
    EXPECT_EQ(rs.back().code, KORA_END_PLOT);
    // The first and last requests are the begin and end markers checked above, so the loop leaves
    // them out.
    for (size_t i = 1; i + 1 < rs.size(); ++i) {
        const kora_request& r = rs[i];
        // Coordinates are read as signed 16-bit numbers, so -11 prints as -11 even where the field
        // holds the same bits as 65525.
        auto x = static_cast<int16_t>(r.x), y = static_cast<int16_t>(r.y);
        switch (r.code) {
            case KORA_MOVE: s << "move " << x << " " << y; break;
            case KORA_DRAW: s << "draw " << x << " " << y; break;
            case KORA_SELECT_PEN: s << "pen " << x; break;
            case KORA_PEN_SPEED: s << "speed " << x; break;
            case KORA_LINE_TYPE: s << "linetype " << x; break;
            case KORA_PEN_UP: s << "up"; break;
            // An unexpected request shows up by its number instead of vanishing, so the comparison
            // fails with something to look up.
            default: s << "code " << r.code; break;
        }
        // No separator follows the last one printed: with five requests the body is 1 to 3, and at
        // 3 the test 5 < 5 is false.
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
    // Points round to whole units with halves going up, so .5,2.5 becomes 1,3, and draws that land
    // on the pen's present unit are dropped. A dot is a move and a draw to the same place. Lines
    // past 16 bits are cut where they cross the limit: from 40000,0 to 0,10 the line meets x 32767
    // at y 10 * 7233 / 40000, about 1.8, so the pen comes back in at 32767,2.
    const Case cases[] = {
        {"an empty file is an empty plot", "", ""},
        {"the first stroke begins with a move even at 0,0: the driver's opening move puts the pen "
         "at the plotter's origin, which the hard clip query moves off the host's 0,0",
         "IN;PU0,0;PD100,0,100,100;PU;", "move 0 0; draw 100 0; draw 100 100"},
        {"without terminators; moves that draw nothing are not sent", "PU5,0;PA100,0PD100,100",
         "move 100 0; draw 100 100"},
        {"blanks, line ends and lower case", "pu 10 20\r\npd\n30,40 ;", "move 10 20; draw 30 40"},
        {"relative after absolute", "PA100,100;PD;PR10,-20,5,0;PU;",
         "move 100 100; draw 110 80; draw 115 80"},
        {"fractions round to the nearest unit", "PU10.4,-10.6;PD.5,2.5;", "move 10 -11; draw 1 3"},
        {"a dot where the pen went down and up", "PU5,5;PD;PU;", "move 5 5; draw 5 5"},
        {"pen down then points draws once", "PU5,5;PD;PA6,6;", "move 5 5; draw 6 6"},
        {"IN lifts a lowered pen: the move that follows raises it", "PD1,1;IN;PA2,2;PD3,3;",
         "move 0 0; draw 1 1; move 2 2; draw 3 3"},
        {"a dot after a lift in place is sent after a lift", "PD1,1;PU;PD;PU;", "move 0 0; draw 1 1; up; draw 1 1"},
        {"a line on from where the last ended keeps the pen down", "PD1,1;PU;PD2,2;", "move 0 0; draw 1 1; draw 2 2"},
        {"draws that round to where the pen is are not sent", "PD1,1,1.2,1.1,1.4,0.9,3,3;",
         "move 0 0; draw 1 1; draw 3 3"},
        {"device control is skipped", "\x1b.I81;;17:\x1b.N;19:\x1b.@;IN;PA5,5;PD6,6;",
         "move 5 5; draw 6 6"},
        {"PE data is drawn, its pen left down", "PE7<=_c_e;PA3,3;", "move 0 2; draw 0 5; draw 3 3"},
        {"a comment's text is skipped", "CO \"PD9,9\";PA4,4;PD5,5;", "move 4 4; draw 5 5"},
        {"a dot beyond 16 bits is left out", "PA40000,0;PD;PU1,1;PD2,2;", "move 1 1; draw 2 2"},
        {"a draw beyond 16 bits is cut at the edge", "PA0,0;PD40000,0,0,10;",
         "move 0 0; draw 32767 0; move 32767 2; draw 0 10"},
        {"a draw wholly beyond is left out and the pen lifted", "PD10,0,40000,0,40000,5,20,5;",
         "move 0 0; draw 10 0; draw 32767 0; move 32767 5; draw 20 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(play_hpgl(c.hpgl)), c.requests);
    }
}

TEST(HpglPlay, PensSpeedsAndLineTypesOfWhatIsDrawn) {
    struct Case {
        const char* hpgl;
        const char* requests;
    };
    // Pen, speed and line type are sent just before the first stroke that uses them, so SP3 alone
    // sends nothing and a repeated SP2 is not sent again. A pattern from -1 to -6 goes out as 6
    // plus its size: LT-1 as 7, LT-6 as 12. A lowered pen is lifted before a change of pen, but a
    // change of line type alone leaves it down.
    const Case cases[] = {
        {"PD1,1;", "move 0 0; draw 1 1"},  // no SP: the pen in the plotter's hand
        {"SP3;PD1,1;", "pen 3; move 0 0; draw 1 1"},
        {"SP3;", ""},  // nothing drawn with it
        {"SP2;PD1,1;SP;PD2,2;", "pen 2; move 0 0; draw 1 1; draw 2 2"},  // SP0 puts the pen away: no request
        {"SP2;PD1,1;SP2;PD2,2;", "pen 2; move 0 0; draw 1 1; draw 2 2"},
        {"PD1,1;SP4;PU5,5;PD6,6;", "move 0 0; draw 1 1; up; pen 4; move 5 5; draw 6 6"},
        {"VS10;PD1,1;", "speed 10; move 0 0; draw 1 1"},
        {"VS,12;PD1,1;", "speed 12; move 0 0; draw 1 1"},
        {"LT2;PD1,1;LT;PD2,2;", "linetype 2; move 0 0; draw 1 1; linetype 0; draw 2 2"},
        {"LT6,4;PD1,1;", "linetype 6; move 0 0; draw 1 1"},
        {"LT-1;PD1,1;", "linetype 7; move 0 0; draw 1 1"},
        {"LT-6;PD1,1;", "linetype 12; move 0 0; draw 1 1"},
        {"LT2,1;PD1,1;", "linetype 2; move 0 0; draw 1 1"},  // the driver's own length
        {"LT0;PD1,1;", "move 1 1; draw 1 1"},      // dots at the points, drawn here
        {"LT7;PD1,1;", "move 0 0; draw 1 1"},                // no such pattern: the last one stays
        {"LT2;PD1,1;LT0;PD2,2;", "linetype 2; move 0 0; draw 1 1; linetype 0; move 2 2; draw 2 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hpgl);
        EXPECT_EQ(body(play_hpgl(c.hpgl)), c.requests);
    }
}

// A user-defined pattern, a length the driver does not use, millimetres, dots: dashes drawn
// here as the plotter would, solid through the driver; the pattern runs on round corners.
TEST(HpglPlay, LineTypesTheDriverCannotSayAreDrawnAsDashes) {
    struct Case {
        const char* name;
        const char* hpgl;
        const char* requests;
    };
    // P1 and P2 at 0,0 and 600,800 are 1000 apart, so a length of 10 percent is a pattern of 100
    // units, and 25,75 draws 25 and skips 75. At the corner, 30 of the first dash lie along x and
    // 20 go up; the next dash starts 100 along the path, at 30,70, and its last 20 units turn the
    // second corner to 10,100. 2.5 mm is also 100 units, at 40 to the millimetre.
    const Case cases[] = {
        {"UL: a quarter dash of 100 units", "IP0,0,600,800;UL2,25,75;LT2,10;PU0,0;PD250,0;",
         "move 0 0; draw 25 0; move 100 0; draw 125 0; move 200 0; draw 225 0"},
        {"run on round a corner and into the next points", "IP0,0,600,800;UL1,50,50;LT1,10;PU0,0;PD30,0,30,100;PD0,100;",
         "move 0 0; draw 30 0; draw 30 20; move 30 70; draw 30 100; draw 10 100"},
        {"a built-in pattern at a length of its own", "IP0,0,600,800;LT2,10;PU0,0;PD250,0;",
         "move 0 0; draw 50 0; move 100 0; draw 150 0; move 200 0; draw 250 0"},
        {"millimetres", "LT2,2.5,1;PU0,0;PD200,0;", "move 0 0; draw 50 0; move 100 0; draw 150 0"},
        {"dots at the points", "LT0;PU10,0;PD20,0,20,20;", "move 20 0; draw 20 0; move 20 20; draw 20 20"},
        {"a request again once the driver can say it", "LT2,2.5,1;PU0,0;PD60,0;LT2,4;PU0,10;PD60,10;",
         "move 0 0; draw 50 0; up; linetype 2; move 0 10; draw 60 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Requests p = play_hpgl(c.hpgl);
        EXPECT_EQ(body(p), c.requests);
        // Dashes drawn here still count as played, so nothing may be reported.
        EXPECT_TRUE(p.not_played.empty());
    }

    // pic2plot's dashed arrow: 50/50 dashes of 0.8839 % of an 11495-unit diagonal, 50.8 long.
    const Requests arrow = play_hpgl("IP0,0,8128,8128;SC0,10000,0,10000;UL8,50.000,50.000;LT8,0.8839;"
                                     "PA3906,5000;PM0;PD;PA5156,5000;PU;PM2;EP;");
    // The line is 1250 user units, or 1016 plotter units at 0.8128 each, and a pattern is 101.6
    // long, so exactly ten dashes fit.
    int dashes = 0;
    for (size_t i = 1; i < arrow.requests.size(); ++i) {
        if (arrow.requests[i].code != KORA_DRAW) continue;
        ++dashes;
        // A move straight before each draw proves that a dash is one draw and that a gap precedes
        // it. It also makes the subtraction below the dash's own length.
        ASSERT_EQ(arrow.requests[i - 1].code, KORA_MOVE) << body(arrow);
        const int length = arrow.requests[i].x - arrow.requests[i - 1].x;  // whole units, rounded
        // Both ends are rounded separately, so a dash of 50.8 comes out as 50 or 51 depending on
        // where it starts.
        EXPECT_TRUE(length == 50 || length == 51) << length;
    }
    EXPECT_EQ(dashes, 10) << body(arrow);
}

TEST(HpglPlay, ScalingMapsUserUnitsBetweenP1AndP2) {
    struct Case {
        const char* name;
        const char* hpgl;
        const char* requests;
    };
    // A user point is mapped by its share of the way from P1 to P2. With 8128 units for 10000,
    // 2000 gives 1625.6 and so 1626, and 8000 gives 6502. A relative step takes the scale without
    // the offset: 5,5 at 2 and 4 units each adds 10,20 to 20,40. With P1 alone moved to 50,50, P2
    // follows to 150,150, which is where user point 10,10 lands.
    const Case cases[] = {
        {"IP then SC", "IP0,0,8128,8128;SC0,10000,0,10000;PU2000,2000;PD8000,2000;",
         "move 1626 1626; draw 6502 1626"},
        {"SC then IP", "SC0,100,0,100;IP1000,1000,2000,3000;PA50,50;PD;", "move 1500 2000; draw 1500 2000"},
        {"relative steps are scaled, not moved", "IP0,0,200,400;SC0,100,0,100;PA10,10;PD;PR5,5;",
         "move 20 40; draw 30 60"},
        {"IP with P1 alone moves P2 along", "IP0,0,100,100;SC0,10,0,10;IP50,50;PA10,10;PD;",
         "move 150 150; draw 150 150"},
        {"SC; ends scaling", "IP0,0,200,200;SC0,100,0,100;SC;PA10,10;PD;", "move 10 10; draw 10 10"},
        {"IN ends scaling", "IP0,0,200,200;SC0,100,0,100;IN;PA10,10;PD;", "move 10 10; draw 10 10"},
        {"SC without IP: the sheet's P1 and P2", "SC0,100,0,100;PA10,10;PD;", "move 1000 750; draw 1000 750"},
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
    // PM0 to PM2 only records the polygon, and EP draws it. In the first case the pen was up when
    // the polygon ended, so there is no closing side, and the next line starts from 10,10, where
    // the polygon began. In the third it was down, so a last draw returns to 0,0. The relative
    // rectangle adds 10,20 to 1,2 and gets the same corners as the absolute one.
    const Case cases[] = {
        {"a polygon is drawn when edged, closed only with the pen down, then the pen is back, raised",
         "PA10,10;PM0;PD;PA20,10,20,20;PU;PM2;EP;PD30,30;",
         "move 10 10; draw 20 10; draw 20 20; move 10 10; draw 30 30"},
        {"a polygon never edged draws nothing", "PA10,10;PM0;PD;PA20,10;PM2;PU50,50;", ""},
        {"pen-up steps of a polygon stay moves", "PA0,0;PM0;PD;PA5,0;PU;PA9,9;PD;PA9,0;PM2;EP;",
         "move 0 0; draw 5 0; move 9 9; draw 9 0; draw 0 0"},
        {"an edged rectangle", "PA1,2;EA11,22;", "move 1 2; draw 11 2; draw 11 22; draw 1 22; draw 1 2"},
        {"a relative one, with the pen down it stays down", "PD1,2;ER10,20;PA5,5;",
         "move 0 0; draw 1 2; draw 11 2; draw 11 22; draw 1 22; draw 1 2; draw 5 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(play_hpgl(c.hpgl)), c.requests);
    }
}

TEST(HpglPlay, WhatCannotBePlayedIsNamedOncePerKind) {
    // Several kinds come up twice, such as VS without a speed, to show that a kind is named once.
    // LT2,3 sends no line type because its dashes are drawn here, and the step from 6,6 to 7,7 is
    // short enough to lie inside the first dash, so it appears as a single draw.
    Requests p = play_hpgl("IN;PA1,1;XY1;VS7;PD2,2;VS;PD3,3;VS;PD4,4;LT0;PD5,5;LT0;PD6,6;LT2,3;PD7,7;"
                           "SP2;VS5,2;PD8,8;PU40000,1;PD;");
    EXPECT_EQ(body(p), "speed 7; move 1 1; draw 2 2; draw 3 3; draw 4 4; move 5 5; draw 5 5; move 6 6; draw 6 6; "
                       "draw 7 7; pen 2; speed 5; draw 8 8");
    const std::vector<std::string> want = {
        // the reader's own, then the requests'
        "not played: XY (unknown)",
        "not played: VS for one pen (taken for every pen)",
        "not played: VS without a speed (the plotter's default)",
        "not played: points beyond -32768 to 32767",
    };
    // The whole list is compared, so a repeated message, an extra one or a change of order fails.
    EXPECT_EQ(p.not_played, want);
    // What a plotter would take in silence is not named; what it draws is drawn.
    EXPECT_TRUE(play_hpgl("BP;IN;DF;PS100;WU1;TR0;LA1,4;IP;PG;OH;OI;VS;\x1b.B").not_played.empty());
    // The \x03 ends the label, so what follows is read as instructions and not as text. A hex
    // escape takes in every hex digit after it, so a letter from A to F directly behind it would
    // change the character; W does not.
    EXPECT_TRUE(play_hpgl("CI100;LBab\x03WG1,2,3;PW.3;FT3,10;RA50,50;").not_played.empty());
}

TEST(HpglPlay, LabelsCirclesAndFillsBecomeDraws) {
    // Each becomes requests the driver carries: nothing but moves, draws and lifts.
    for (const char* hpgl : {"PA100,100;LBAB\x03", "PA500,500;CI100;", "PA0,0;FT1;RA100,100;",
                             "PA0,0;EW300,0,90;"}) {
        SCOPED_TRACE(hpgl);
        const Requests p = play_hpgl(hpgl);
        // The draws are counted because an empty plot would pass the check on codes below without
        // having drawn anything.
        int draws = 0;
        for (const auto& r : p.requests) {
            const uint16_t c = r.code;
            // No pen, speed or line type is set in these texts, so a request for one would mean
            // that the figure's own drawing had leaked a setting.
            EXPECT_TRUE(c == KORA_BEGIN_PLOT || c == KORA_END_PLOT || c == KORA_MOVE || c == KORA_DRAW ||
                        c == KORA_PEN_UP);
            draws += c == KORA_DRAW;
        }
        EXPECT_GE(draws, 4);
        EXPECT_TRUE(p.not_played.empty());
    }
}

}  // namespace
}  // namespace kora::drawing
