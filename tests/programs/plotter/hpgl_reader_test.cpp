// SPDX-License-Identifier: MIT
#include "hpgl_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "reader_support.h"

namespace kora::plotter {
namespace {

// Feeds plot text to the HP-GL reader and compares the strokes, pages and queries that come out.
// expect_strokes reads each text twice, whole and byte by byte, so the reader has to keep its
// state across a break at any position, even inside a number or an escape. Expected points are in
// plotter units, also where the plot is scaled or encoded. Tests that look at more than strokes
// drive an HpglReader themselves with feed and then finish, which carries out an instruction still
// open. The last test gives damaged data and checks only bounds.
struct Case {
    const char* name;
    std::string input;
    std::vector<Segment> expected;
};

// The hard clip test alone passes a setup of its own; the other tables expect their strokes uncut.
void expect_strokes(const std::vector<Case>& cases, ReaderSetup setup = kUnclipped) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_hpgl(c.input, setup), c.expected);
        // The line hands the plotter its data in pieces of any size.
        EXPECT_EQ(read_hpgl_bytewise(c.input, setup), c.expected);
    }
}

// The pen stays up or down until the next PU or PD: in the first case PA200,100 draws because PD
// came before it, and PA400,400 only moves after PU. With the pen put away the position still
// moves on, so the stroke after SP3 starts at 30 and not at 10, where the last one ended. An
// escape that lacks its colon ends at the P of PU, and that letter still has to count as part of
// the mnemonic.
TEST(HpglReader, MotionsScalingAndPens) {
    // Scaling maps the SC ranges onto P1-P2. IP1000,2000,3000,6000 with SC0,100,0,200 gives 2000 /
    // 100 = 20 units along x and 4000 / 200 = 20 along y, so user 50,100 lands on 2000,4000. The
    // isotropic case takes the smaller factor, 1000 / 10 = 100; its box is 1000 wide in 2000, and
    // half the rest puts the left edge at 500. A point factor is units per user unit from P1: 100
    // + 10 * 2 = 120 and 100 + 10 * 3 = 130. An SC range of zero width has no factor, so the units
    // stay as they were.
    expect_strokes({
        {"standard-form motions run into each other without terminators",
         "PU0,0;PA100,0PD100,100PA200,100PU300,300PA400,400PD500,500",
         {seg(100, 0, 100, 100), seg(100, 100, 200, 100), seg(400, 400, 500, 500)}},
        {"several points, lifts and pen-only instructions",
         "PU10,10;PD20,10,20,20;PU;PA30,30;PD;PA40,30;",
         {seg(10, 10, 20, 10), seg(20, 10, 20, 20), seg(30, 30, 40, 30)}},
        {"relative then absolute", "PU100,100;PR;PD10,0,0,10;PA;PD0,0;",
         {seg(100, 100, 110, 100), seg(110, 100, 110, 110), seg(110, 110, 0, 0)}},
        {"pen 1 until one is selected", "PU0,0;PD5,0;", {seg(0, 0, 5, 0, 1)}},
        {"SP0 and SP; put the pen away", "SP2;PU0,0;PD10,0;SP0;PD20,0;SP;PD30,0;SP3;PD40,0;",
         {seg(0, 0, 10, 0, 2), seg(30, 0, 40, 0, 3)}},
        {"a zero-length draw is a dot", "PU5,5;PD5,5;", {seg(5, 5, 5, 5)}},
        {"lower-case mnemonics", "pu0,0;pd10,0;", {seg(0, 0, 10, 0)}},
        {"blanks, signs and fractions", "PU 0 , 0 ;PD+10,-5.5;PD.5,.25;",
         {seg(0, 0, 10, -5.5), seg(10, -5.5, 0.5, 0.25)}},
        {"a sign starts the next number", "PU0,0;PD10-20;", {seg(0, 0, 10, -20)}},
        {"an odd number left over is ignored", "PU0,0;PD10,10,20;PD30,30;",
         {seg(0, 0, 10, 10), seg(10, 10, 30, 30)}},
        {"IP then SC maps user units onto P1-P2",
         "IP1000,2000,3000,6000;SC0,100,0,200;PU0,0;PD100,200;PD50,100;",
         {seg(1000, 2000, 3000, 6000), seg(3000, 6000, 2000, 4000)}},
        {"relative motion in user units", "IP0,0,1000,1000;SC0,10,0,10;PU1,1;PR;PD2,0;",
         {seg(100, 100, 300, 100)}},
        {"SC; turns scaling off", "IP0,0,1000,1000;SC0,10,0,10;PU1,1;SC;PD5,5;", {seg(100, 100, 5, 5)}},
        {"IP with two numbers moves P1 and keeps the size",
         "IP0,0,1000,1000;IP500,500;SC0,1,0,1;PU0,0;PD1,1;", {seg(500, 500, 1500, 1500)}},
        {"IP after SC rescales", "IP0,0,1000,1000;SC0,10,0,10;IP0,0,2000,2000;PU0,0;PD10,10;",
         {seg(0, 0, 2000, 2000)}},
        {"SC type 0 spelt out", "IP0,0,1000,500;SC0,10,0,10,0;PU0,0;PD10,10;", {seg(0, 0, 1000, 500)}},
        {"SC isotropic centres the user box", "IP0,0,2000,1000;SC0,10,0,10,1;PU0,0;PD10,10;",
         {seg(500, 0, 1500, 1000)}},
        {"SC point factor", "IP100,100,200,200;SC0,2,0,3,2;PU0,0;PD10,10;", {seg(100, 100, 120, 130)}},
        {"a degenerate SC is ignored", "SC0,0,0,10;PU0,0;PD10,10;", {seg(0, 0, 10, 10)}},
        {"IN ends scaling", "IP0,0,10,10;SC0,1,0,1;IN;PU0,0;PD5,5;", {seg(0, 0, 5, 5)}},
        {"the LongPlot replay's scaling",
         "IN;PU0,0;IP-77816,-17085,23784,17085;SC0,50800,0,34170;PU;PU0,0;PD;PA50800,34170;",
         {seg(-77816, -17085, 23784, 17085)}},
        {"device-control escapes are skipped",
         "\x1b.I81;;17:\x1b.N;19:IN;SC;VS;\x1b.B\x1b.(PU0,0;PD10,0;\x1b.)", {seg(0, 0, 10, 0)}},
        {"an escape in the middle of parameters", "PU0,0;PD10,\x1b.N;19:0;", {seg(0, 0, 10, 0)}},
        {"a device-control escape without its colon ends at the next letter",
         "\x1b.I81;;17PU0,0;PD10,0;", {seg(0, 0, 10, 0)}},
        {"DT changes the label terminator", "DT*;PU0,0;LB*PD10,0;", {seg(0, 0, 10, 0)}},
        {"speed, cutter, query and frames change no stroke", "PU0,0;VS,10;EC;OH;FR;PD10,0;VS;",
         {seg(0, 0, 10, 0)}},
        {"unknown instructions are skipped", "XX1,2;PU0,0;ZZ;PD10,0;Q", {seg(0, 0, 10, 0)}},
        {"an instruction left open at the end is carried out", "PU0,0;PD10,0", {seg(0, 0, 10, 0)}},
    });
}

TEST(HpglReader, EncodedPolylines) {
    // PE draws without a PD before it, and a < lifts the pen for the next pair alone. In the
    // worked plot the first PE ends in a < with no pair after it, and the next PE still draws, so
    // the flag does not outlast its instruction. The = flag also covers one pair: 1000,1000 is
    // absolute, the pair after it relative. With one fraction bit the numbers count halves, so
    // 3,-3 moves by 1.5,-1.5.
    expect_strokes({
        {"the driver's worked plot",
         "PU0,0;PE7<__<Ge__Ge<;PE7Ok_;SP2;PE7<XqHe;PU0,0SP0;",
         {seg(100, 0, 100, 100), seg(100, 100, 300, 100)}},
        {"relative to the absolute move before it", "PU-500,-600;PE7<__" + encode_pair(100, 0) + ";",
         {seg(-500, -600, -400, -600)}},
        {"the pen-up flag covers one pair only",
         "PU0,0;PE7<" + encode_pair(10, 0) + encode_pair(0, 10) + ";",
         {seg(10, 0, 10, 10)}},
        {"pen select, absolute and fraction flags",
         "PU0,0;PE7:" + encode_pe(2) + "=" + encode_pair(1000, 1000) + ">" + encode_pe(1) +
             encode_pair(3, -3) + ";",
         {seg(0, 0, 1000, 1000, 2), seg(1000, 1000, 1001.5, 998.5, 2)}},
        {"line breaks inside the data", "PU0,0;PE7\r\n" + encode_pe(-300) + "\r\n" + encode_pe(16) + ";",
         {seg(0, 0, -300, 16)}},
        {"eight-bit mode", "PU0,0;PE" + encode_pair(5000, -7, false) + encode_pair(-1, 1, false) + ";",
         {seg(0, 0, 5000, -7), seg(5000, -7, 4999, -6)}},
        {"encoded coordinates are user units when scaled",
         "IP0,0,1000,1000;SC0,10,0,10;PU0,0;PE7" + encode_pair(1, 1) + ";", {seg(0, 0, 100, 100)}},
        {"PE runs on to its ;: a mnemonic after it is digits",
         "PU0,0;PE7" + encode_pair(4, 0) + "PD" + encode_pe(0) + encode_pe(0) + "PD9,9;",
         // "PD_" is the number 17 + 5*32 + 0*1024 = 177: odd, so -88.
         {seg(0, 0, 4, 0), seg(4, 0, -84, 0)}},
    });
}

TEST(HpglReader, EncodedNumbersOfTheWorkedTable) {
    // Character codes of encoded numbers, as the driver documents them.
    const std::vector<std::pair<int, std::vector<int>>> table = {
        {0, {95}},       {1, {97}},          {-1, {98}},        {15, {125}},
        {16, {63, 96}},  {100, {71, 101}},   {-100, {72, 101}}, {200, {79, 107}},
        {-300, {88, 113}}, {65535, {93, 94, 94, 98}}, {-65535, {94, 94, 94, 98}},
    };
    // The sign goes into the lowest bit: a value is doubled, and 1 is added if it is negative. The
    // base 32 digits follow, lowest first, from code 63 for all but the last digit and from 95 for
    // the last. So 16 becomes 32 = 0 + 1 * 32, codes 63 and 96. The _ added below is a y of 0.
    for (const auto& [value, codes] : table) {
        SCOPED_TRACE(value);
        std::string x(codes.begin(), codes.end());
        EXPECT_EQ(read_hpgl("PU0,0;PE7" + x + "_;"), std::vector<Segment>{seg(0, 0, value, 0)});
        // Holding the helper to the same table matters for the random walks, where a mistake
        // shared by encoder and reader would cancel out.
        EXPECT_EQ(encode_pe(value), x);
    }
}

TEST(HpglReader, EncodedRoundTripOfRandomWalks) {
    std::mt19937 rng(20240611);
    for (const bool seven_bit : {true, false}) {
        SCOPED_TRACE(seven_bit ? "seven-bit" : "eight-bit");
        std::string data = "IN;SP1;PU0,0;PE";
        if (seven_bit) data += "7";
        std::vector<Segment> expected;
        int64_t x = 0, y = 0;
        std::uniform_int_distribution<int> kind(0, 9);
        for (int i = 0; i < 5000; ++i) {
            const int k = kind(rng);
            // The three ranges give numbers of different lengths: in the seven-bit form 15 fits in
            // one character, 1000 takes up to three and 65535 takes four.
            const int64_t range = k < 3 ? 15 : k < 6 ? 1000 : 65535;
            std::uniform_int_distribution<int64_t> delta(-range, range);
            const int64_t dx = delta(rng), dy = delta(rng);
            const bool up = kind(rng) == 0;
            if (up) data += "<";
            data += encode_pair(dx, dy, seven_bit);
            if (kind(rng) == 1) data += "\r\n";
            // The stroke is noted before x and y move on. A pair with the pen up adds no stroke
            // but must still move them, or the later expected points would be off.
            if (!up) expected.push_back(seg(double(x), double(y), double(x + dx), double(y + dy)));
            x += dx;
            y += dy;
        }
        data += ";";
        EXPECT_EQ(read_hpgl(data), expected);
    }
}

TEST(HpglReader, LineTypes) {
    // P1-P2 diagonal 1000, so a pattern length of 10 % is 100 units.
    const std::string p = "IP0,0,600,800;";
    // With 100 units to a pattern, type 2 draws 50 and skips 50. Across PD75,0,175,0 the pattern
    // is 75 units in at the corner, so the gap runs on to 100 and the next dash ends at 150. The
    // adaptive form fits whole patterns into each vector and splits one dash over its two ends:
    // 300 units hold three patterns, with 25 drawn at each end. LT0 marks the points given to PD
    // and not the place the pen came down.
    expect_strokes({
        {"dashes of pattern 2", p + "LT2,10;PU0,0;PD300,0;",
         {seg(0, 0, 50, 0), seg(100, 0, 150, 0), seg(200, 0, 250, 0)}},
        {"a fixed pattern runs on into the next vector", p + "LT2,10;PU0,0;PD75,0,175,0;",
         {seg(0, 0, 50, 0), seg(100, 0, 150, 0)}},
        {"lifting the pen starts the pattern again", p + "LT2,10;PU0,0;PD75,0;PU0,10;PD100,10;",
         {seg(0, 0, 50, 0), seg(0, 10, 50, 10)}},
        {"adaptive: whole patterns, half dashes at the ends", p + "LT-2,10;PU0,0;PD300,0;",
         {seg(0, 0, 25, 0), seg(75, 0, 125, 0), seg(175, 0, 225, 0), seg(275, 0, 300, 0)}},
        {"LT0 puts dots at the points", "LT0;PU0,0;PD10,0,10,10;", {seg(10, 0, 10, 0), seg(10, 10, 10, 10)}},
        {"pattern 1 is a dot a pattern", p + "LT1,10;PU0,0;PD250,0;",
         {seg(0, 0, 0, 0), seg(100, 0, 100, 0), seg(200, 0, 200, 0)}},
        {"pattern 4: dash and dot", p + "LT4,10;PU0,0;PD100,0;", {seg(0, 0, 80, 0), seg(90, 0, 90, 0)}},
        {"pattern 6: dash and two dots' dashes", p + "LT6,10;PU0,0;PD100,0;",
         {seg(0, 0, 50, 0), seg(60, 0, 70, 0), seg(80, 0, 90, 0)}},
        {"LT; is solid again", p + "LT2,10;LT;PU0,0;PD300,0;", {seg(0, 0, 300, 0)}},
        {"a type without a length keeps the last length", p + "LT3,10;LT2;PU0,0;PD200,0;",
         {seg(0, 0, 50, 0), seg(100, 0, 150, 0)}},
        {"an unknown type is ignored", "LT7;PU0,0;PD300,0;", {seg(0, 0, 300, 0)}},
        {"a length out of range is ignored", "LT2,0;PU0,0;PD300,0;LT2,101;PD300,10;",
         {seg(0, 0, 300, 0), seg(300, 0, 300, 10)}},
    });
}

TEST(HpglReader, UserLineTypesAndLengthsInMillimetres) {
    const std::string p = "IP0,0,600,800;";  // a diagonal of 1000: 10 % is 100 units
    // Gaps of 1 and 3 add up to 4 and so count as 25 % and 75 %. Round the corner, 30 units of the
    // 50 dash lie along x and 20 along y; the gap then ends at 70. The adaptive vector of 150
    // holds two patterns squeezed to 75, with half dashes of 18.75 at its ends. A length of 5 mm
    // is 200 units, at 40 units to the millimetre.
    expect_strokes({
        {"UL: dashes and gaps in % of the pattern", p + "UL3,25,25,12.5,37.5;LT3,10;PU0,0;PD200,0;",
         {seg(0, 0, 25, 0), seg(50, 0, 62.5, 0), seg(100, 0, 125, 0), seg(150, 0, 162.5, 0)}},
        {"gaps that do not add up to 100 are taken in proportion", p + "UL3,1,3;LT3,10;PU0,0;PD200,0;",
         {seg(0, 0, 25, 0), seg(100, 0, 125, 0)}},
        {"types 7 and 8 once UL defines them", p + "UL7,50,50;LT7,10;PU0,0;PD200,0;",
         {seg(0, 0, 50, 0), seg(100, 0, 150, 0)}},
        {"the pattern runs on round a corner", p + "UL1,50,50;LT1,10;PU0,0;PD30,0,30,100;",
         {seg(0, 0, 30, 0), seg(30, 0, 30, 20), seg(30, 70, 30, 100)}},
        {"adaptive: whole patterns in each vector", p + "UL4,50,50;LT-4,10;PU0,0;PD150,0;",
         {seg(0, 0, 18.75, 0), seg(56.25, 0, 93.75, 0), seg(131.25, 0, 150, 0)}},
        {"a UL of the type in force takes effect", p + "LT2,10;UL2,25,75;PU0,0;PD200,0;",
         {seg(0, 0, 25, 0), seg(100, 0, 125, 0)}},
        {"UL with the type alone is the built-in pattern again", p + "UL2,25,75;UL2;LT2,10;PU0,0;PD200,0;",
         {seg(0, 0, 50, 0), seg(100, 0, 150, 0)}},
        {"UL alone restores every type", p + "UL2,25,75;UL5,25,75;UL;LT2,10;PU0,0;PD200,0;",
         {seg(0, 0, 50, 0), seg(100, 0, 150, 0)}},
        {"IN forgets the definitions", p + "UL2,25,75;IN;" + p + "LT2,10;PU0,0;PD200,0;",
         {seg(0, 0, 50, 0), seg(100, 0, 150, 0)}},
        {"LT n,length,1: the length in millimetres, whatever P1 and P2", p + "LT2,5,1;PU0,0;PD400,0;",
         {seg(0, 0, 100, 0), seg(200, 0, 300, 0)}},
        {"a bad UL leaves the pattern as it was", p + "UL2,25,75;UL2,-5,50;UL2,0,0;LT2,10;PU0,0;PD200,0;",
         {seg(0, 0, 25, 0), seg(100, 0, 125, 0)}},
    });

    // What programs write: pic2plot's dashed arrow and graph's dotted and dot-dashed lines, on
    // P1-P2 of 8128 units square (a diagonal of 11495).
    struct Measure {
        const char* name;
        std::string hpgl;
        std::vector<double> lengths;  // of the strokes, in order
    };
    const std::string sheet = "IP0,0,8128,8128;SC0,10000,0,10000;";
    // The lengths follow from the diagonal: 0.8839 % of 11495 is 101.6 units, and half of that is
    // a dash of 50.8. The line is 1250 user units long, times 0.8128 is 1016, which is ten
    // patterns. Between PM0 and PM2 the motion only records the outline and EP draws it, so there
    // are ten dashes and not twenty.
    const Measure programs[] = {
        {"pic2plot: 50/50 of 0.8839 %, dashes of 50.8",
         sheet + "UL8,50.000,50.000;LT8,0.8839;PA3906,5000;PM0;PD;PA5156,5000;PU;PM2;EP;",
         std::vector<double>(10, 50.80)},
        {"graph: 25/75 of 0.4910 %, dashes of 14.1", sheet + "UL8,25.000,75.000;LT8,0.4910;PA0,0;PD690,0;",
         std::vector<double>(10, 14.11)},
        {"graph: dot-dashed, 1.3504 %",
         sheet + "UL8,36.364,27.273,9.091,27.273;LT8,1.3504;PA0,0;PD380,0;", {56.45, 14.11, 56.45, 14.11}},
    };
    for (const Measure& m : programs) {
        SCOPED_TRACE(m.name);
        const std::vector<Segment> strokes = read_hpgl(m.hpgl);
        ASSERT_EQ(strokes.size(), m.lengths.size());
        // Only lengths are compared; the tolerance covers expected values rounded to two decimals.
        for (size_t i = 0; i < strokes.size(); ++i)
            EXPECT_NEAR(std::hypot(strokes[i].b.x - strokes[i].a.x, strokes[i].b.y - strokes[i].a.y), m.lengths[i], 0.02);
    }
}

TEST(HpglReader, DensePatternStaysBounded) {
    // A pattern far below the pen's width must not multiply one vector into millions of strokes.
    const auto strokes = read_hpgl("IP0,0,600,800;LT2,0.001;PU0,0;PD100000,0;");
    // 0.001 % of the diagonal of 1000 is 0.01 units, which would make ten million patterns of this
    // vector. The limit stretches the pattern instead of cutting the line short: the last dash
    // starts at 99500, so a pattern is 500 units long and 200 of them fill the vector.
    ASSERT_EQ(strokes.size(), size_t{kMaxPatternsPerVector});
    EXPECT_EQ(strokes.front(), seg(0, 0, 250, 0));
    EXPECT_EQ(strokes.back(), seg(99500, 0, 99750, 0));
}

TEST(HpglReader, HardClipFramesAndPages) {
    const ReaderSetup small{{-100, -100, 100, 100}, true};
    // The window is 200 wide, and each FR moves it left by that much: -100 to 100, then -300 to
    // -100, then -500 to -300. The same stroke from -250 to 250 therefore shows its middle, then
    // the piece from -250 to -100, and nothing in the third frame.
    expect_strokes(
        {
            {"a stroke is cut at the hard clip", "PU-200,0;PD200,0;", {seg(-100, 0, 100, 0)}},
            {"a stroke outside is not drawn", "PU200,200;PD300,300;", {}},
            {"frames lay the plot out leftwards, one frame width each",
             "PU-250,0;PD250,0;FR;PU-250,0;PD250,0;FR;PU-250,0;PD250,0;",
             {seg(-100, 0, 100, 0), seg(-250, 0, -100, 0)}},
            {"a page advance starts again at the first frame", "FR;PG;PU0,0;PD10,0;", {seg(0, 0, 10, 0)}},
        },
        small);

    // The hard clip moves no point it does not cut: a plot inside it, with the fractional
    // points of arcs and dashes, comes out exactly as unclipped.
    const std::string inside = "PU0,0;CI50;LT2,5;PU-90,-90;PD90,-33,17,90;PU0,0;AA0,-30,170;";
    const std::vector<Segment> kept = read_hpgl(inside, small);
    // Without this, two empty results would pass as equal.
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, read_hpgl(inside, ReaderSetup{small.clip, false}));

    HpglReader reader(small);
    reader.feed("PU0,0;PD10,0;PG;PG;PU0,0;PD0,10;PG;");
    reader.finish();
    // A PG with nothing drawn since the last one adds no page, and the closing PG leaves no empty
    // page behind.
    ASSERT_EQ(reader.pages().size(), 2u);
    EXPECT_EQ(reader.pages()[0].segments, std::vector<Segment>{seg(0, 0, 10, 0)});
    EXPECT_EQ(reader.pages()[1].segments, std::vector<Segment>{seg(0, 0, 0, 10)});

    HpglReader blank(small);
    blank.feed("IN;PG;PG;");
    EXPECT_TRUE(blank.pages().empty());
}

TEST(HpglReader, QueriesAndUnknownInstructions) {
    HpglReader reader;
    int queries = 0;
    reader.on_clip_query = [&] { ++queries; };
    reader.feed("OH;PU0,0;XX1,2;oh;ZZ;XX;LBabc\x03");
    EXPECT_EQ(queries, 2);
    reader.feed("OH");
    // The mnemonic has no terminator yet, so the query waits for more data or for finish.
    EXPECT_EQ(queries, 2);
    reader.finish();
    EXPECT_EQ(queries, 3);
    // XX comes twice in the data but is listed once.
    EXPECT_EQ(reader.not_drawn(), (std::vector<std::string>{"XX (unknown)", "ZZ (unknown)"}));
}

TEST(HpglReader, AnyBytesGiveFiniteStrokes) {
    // Random bytes, and valid plots with bytes flipped: never a crash, never a coordinate
    // beyond the limit, and the hard clip always holds.
    std::mt19937 rng(7);
    const std::string seeds[] = {
        "IN;SC;VS;PU0,0;PA100,0PD100,100;LT2,4;PD5,5;SP2;IP0,0,10,10;SC0,1,0,1;PD1,1;",
        "PU0,0;PE7<__<Ge__Ge<;PE7Ok_;SP2;PE7:c=O]`>a" + encode_pair(70000, -1) + ";",
        "\x1b.I81;;17:\x1b.N;19:IP-77816,-17085,23784,17085;SC0,50800,0,34170;FR;PD9e99,1.5.5--3;",
        "PD99999999999999999999999999,-.000000000000000000001;SC0,1e-300,0,1;PD1,1;LT-6,0.0001;PD9,9;",
    };
    const ReaderSetup setups[] = {kUnclipped, ReaderSetup{{-100, -100, 100, 100}, true}};
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 400; ++round) {
        std::string data;
        if (round % 2 == 0) {
            const int n = std::uniform_int_distribution<int>(0, 400)(rng);
            for (int i = 0; i < n; ++i) data.push_back(static_cast<char>(byte(rng)));
        } else {
            // Odd rounds take the four seeds in turn: rounds 1, 3, 5 and 7 use seeds 0 to 3. The
            // same position can be hit twice, so at most five bytes change.
            data = seeds[round / 2 % 4];
            for (int i = 0; i < 5; ++i) {
                data[std::uniform_int_distribution<size_t>(0, data.size() - 1)(rng)] = static_cast<char>(byte(rng));
            }
        }
        for (const ReaderSetup& setup : setups) {
            HpglReader reader(setup);
            reader.feed(data);
            reader.finish();
            for (const Segment& s : all_segments(reader)) {
                for (const double v : {s.a.x, s.a.y, s.b.x, s.b.y}) {
                    ASSERT_TRUE(std::isfinite(v)) << "round " << round;
                    ASSERT_LE(std::fabs(v), HpglReader::kCoordinateLimit) << "round " << round;
                }
                // After an FR the window lies further left, and a stroke there may rightly be
                // below -100, so the bounds hold only for plots without a frame advance.
                if (setup.clip_to_limits && reader.frames_advanced() == 0) {
                    ASSERT_GE(std::min(s.a.x, s.b.x), -100.0);
                    ASSERT_LE(std::max(s.a.x, s.b.x), 100.0);
                    ASSERT_GE(std::min(s.a.y, s.b.y), -100.0);
                    ASSERT_LE(std::max(s.a.y, s.b.y), 100.0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kora::plotter
