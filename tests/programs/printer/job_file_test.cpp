// SPDX-License-Identifier: MIT
#include "job_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drawing/play/file_plot.h"
#include "placement.h"
#include "plot_prepare.h"
#include "pstoedit_pens.h"

namespace kora::printer {
namespace {

namespace fs = std::filesystem;

// Checks the way from a job's file to plotter requests: HP-GL is read directly, PostScript goes
// through pstoedit, and both give a drawing made of strokes with pens. The later tests take such
// drawings on to the sheet, by turning or scaling them, and to the answers and units that LongPlot
// needs. Each fixture test has its own temporary folder, which is also the work folder, and its
// own limits, which it changes before it reads a job. Failures come back as text in the error
// field, so tests check that before they look at the strokes.
class JobFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kora-jobfile-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        limits.work_folder = dir;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& data) {
        const std::string path = dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the data is on
        // file before the path is handed out.
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    std::string dir;
    JobLimits limits;
};

TEST_F(JobFileTest, HpglIsReadAsKoraHostReadsIt) {
    JobDrawing j = read_job_file(write("a.plt", "IN;SP2;PU0,0;PD1000,0,1000,500;"), limits);
    ASSERT_EQ(j.error, "");
    ASSERT_EQ(j.drawing.strokes.size(), 1u);
    EXPECT_EQ(j.drawing.strokes[0].pen, 2);
    // One PD with two coordinate pairs continues the same stroke: the pen-up position and the two
    // pairs make three points.
    EXPECT_EQ(j.drawing.strokes[0].points.size(), 3u);
}

TEST_F(JobFileTest, PostScriptLineArtComesThroughPstoedit) {
    // 72 points to the inch, 1016 plotter units to the inch; the image is left out and said so.
    const std::string ps =
        "%!PS\nnewpath 72 72 moveto 144 72 lineto stroke\n"
        "gsave 100 100 translate 50 50 scale 2 2 8 [2 0 0 2 0 0] {<ff00ff00>} image grestore\nshowpage\n";
    JobDrawing j = read_job_file(write("a.ps", ps), limits);
    ASSERT_EQ(j.error, "");
    EXPECT_TRUE(j.raster_left_out);
    ASSERT_EQ(j.drawing.strokes.size(), 1u);
    ASSERT_EQ(j.drawing.strokes[0].points.size(), 2u);
    EXPECT_NEAR(j.drawing.strokes[0].points[0].x, 1016, 2);
    EXPECT_NEAR(j.drawing.strokes[0].points[1].x, 2032, 2);
    size_t left = 0;
    // Adds 1 for each file with that ending; the job's own a.ps does not count.
    for (const auto& e : fs::directory_iterator(dir)) left += e.path().extension() == ".hpgl";
    EXPECT_EQ(left, 0u) << "pstoedit's output is removed";
}

// The printer's colour choices reach PostScript through pstoedit's colour table: a choice takes
// the table colour nearest its own (#c00 is the table's red), the rest the pens left in order.
TEST_F(JobFileTest, PostScriptColoursGoWhereThePrintersChoicesSay) {
    const std::string ps =
        "%!PS\n"
        "newpath 100 100 moveto 300 100 lineto 0 0 1 setrgbcolor stroke\n"
        "newpath 100 200 moveto 300 200 lineto 0.8 0 0 setrgbcolor stroke\n"
        "newpath 100 300 moveto 300 300 lineto 0 0 0 setrgbcolor stroke\n"
        "newpath 100 400 moveto 300 400 lineto 1 1 0 setrgbcolor stroke\n"
        "newpath 100 500 moveto 300 500 lineto 0 0 1 setrgbcolor stroke\nshowpage\n";
    limits.max_pen = 6;
    limits.pen_map = {{"#00f", 3}, {"#c00", 5}};
    JobDrawing j = read_job_file(write("c.ps", ps), limits);
    ASSERT_EQ(j.error, "");
    std::vector<int> pens;
    for (const auto& s : j.drawing.strokes) pens.push_back(s.pen);
    // Blue and red go to their chosen pens 3 and 5. Black and yellow take the free pens in order
    // of use, 1 and 2, and the second blue line gets the pen of the first.
    EXPECT_EQ(pens, (std::vector<int>{3, 5, 1, 2, 3}));
    // Without choices, pstoedit's own order of first use, as before.
    limits.pen_map.clear();
    j = read_job_file(write("c.ps", ps), limits);
    pens.clear();
    for (const auto& s : j.drawing.strokes) pens.push_back(s.pen);
    EXPECT_EQ(pens, (std::vector<int>{1, 2, 3, 4, 1}));
}

TEST(PstoeditPens, ColoursBeyondThePensStartAgainAtPenOne) {
    // Comment lines, comments after a row and empty lines are skipped, which leaves four colours.
    const std::vector<TableColour> table = read_colour_table("# id r g b\n1 0 0 0 # black\n2 1 0 0\n\n3 0 1 0\n4 0 0 1\n");
    ASSERT_EQ(table.size(), 4u);
    drawing::Drawing d;
    for (int pen : {4, 1, 2, 3, 4}) d.strokes.push_back({pen, 0, {}, {{0, 0}, {1, 1}}});
    // The strokes come in with table numbers as their pens and leave with real pens. Lime is table
    // colour 3 and is set to pen 2, so blue, used first, gets pen 1. With no pen left over, black
    // and red start again at 1 and 2, and a chosen pen is then shared too.
    put_table_pens(d, table, {{"lime", 2}}, 2);
    std::vector<int> pens;
    for (const auto& s : d.strokes) pens.push_back(s.pen);
    EXPECT_EQ(pens, (std::vector<int>{1, 1, 2, 2, 1}));  // green on 2; blue on 1, the pen left; then round again
}

TEST_F(JobFileTest, BadJobsSayWhy) {
    // Only the endless document waits for the time limit; the others have room for a loaded
    // machine, where pstoedit alone may take seconds to start.
    struct Case {
        // The binary sample is given its length because it contains NULs, and its literal is split
        // after \x7f because the E would be read as another hex digit.
        std::string name, data, why;
        int seconds = 120;
    } cases[] = {
        {"bin", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "Not a drawing: the job's file is binary data"},
        {"json", "{\"a\": 1, \"b\": [2, 3]}\n", "Not a drawing: the job's file is not HP-GL"},
        {"empty", "", "The job's file is empty."},
        {"broken.ps", "%!PS\n1 0 div\n", "pstoedit could not read the document: The interpreter seems to have failed"},
        {"endless.ps", "%!PS\n/x { x } def x\n", "pstoedit took longer than 2 s.", 2},
        {"big.plt", std::string(2048, ';'), "The job's file holds 2048 bytes, more than the 1000 this printer takes."},
    };
    // Small enough for the 2048 bytes of big.plt to go over it, while the other samples stay below
    // and reach their own errors.
    limits.max_bytes = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limits.pstoedit_seconds = c.seconds;
        JobDrawing j = read_job_file(write(c.name, c.data), limits);
        // Only the beginning is compared, so what follows it, such as the interpreter's own words,
        // may vary.
        EXPECT_EQ(j.error.substr(0, c.why.size()), c.why) << j.error;
    }
    EXPECT_EQ(read_job_file(dir + "/missing", limits).error.substr(0, 27), "Cannot read the job's file:");
}

// A turned HP-GL job plays what kora-host --rotate sends for the file, whichever the turn.
TEST_F(JobFileTest, HpglTurnsAsKoraHostTurnsIt) {
    const std::string hpgl = "IN;SP1;PU1000,2000;PD3000,2000,3000,2500;SP2;PU-500,100;PD0,0;";
    const std::string path = write("t.plt", hpgl);
    const PlotterReach reach{0, 15964, 7686, 6, 1021};
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        PlotChoices c;
        c.media = "iso_a4_210x297mm";
        c.quarter_turns = turns;
        const PreparedPlot p = prepare_plot(path, limits, c, reach);
        ASSERT_EQ(p.error, "");
        drawing::PlotSettings host;
        host.plotter = {1021, 6};
        // With no turn the host places nothing, so the prepared plot must match the file as it
        // stands, without any shift.
        host.placed = turns != 0;
        host.placement.quarter_turns = turns;
        const drawing::FilePlot want = drawing::plot_file(hpgl, host);
        // Has to stop the test on a difference, since the loop below uses one index for both
        // lists.
        ASSERT_EQ(p.plot.requests.size(), want.requests.requests.size());
        for (size_t i = 0; i < want.requests.requests.size(); ++i) {
            EXPECT_EQ(p.plot.requests[i].code, want.requests.requests[i].code) << i;
            EXPECT_EQ(p.plot.requests[i].x, want.requests.requests[i].x) << i;
            EXPECT_EQ(p.plot.requests[i].y, want.requests.requests[i].y) << i;
        }
    }
}

TEST(Placement, FitKeepsTheProportionsInsideThePlottingArea) {
    drawing::Drawing d;
    d.strokes.push_back({1, 0, {}, {{1000, 1000}, {3000, 2000}}});
    // The name gives the short side first, but the sheet lies with its long side as the width.
    const Sheet a4 = sheet_of_media("iso_a4_210x297mm");
    EXPECT_DOUBLE_EQ(a4.width_mm, 297);
    EXPECT_DOUBLE_EQ(a4.height_mm, 210);
    // The limits of 1e9 are too large to matter, so the sheet alone decides. At 40 units to the mm
    // the room is 11080 by 7600, which allows a scale of 5.54 across and 7.6 up; the smaller is
    // used, and the drawing's lower left corner moves to the origin.
    fit_to_sheet(d, a4, 1e9, 1e9);
    // 277 by 190 mm of room: the width (2:1) decides, 277 mm = 11080 units.
    EXPECT_DOUBLE_EQ(d.strokes[0].points[0].x, 0);
    EXPECT_DOUBLE_EQ(d.strokes[0].points[0].y, 0);
    EXPECT_DOUBLE_EQ(d.strokes[0].points[1].x, 11080);
    EXPECT_DOUBLE_EQ(d.strokes[0].points[1].y, 5540);
    fit_to_sheet(d, a4, 5000, 1e9);  // the model's own area is the smaller
    EXPECT_DOUBLE_EQ(d.strokes[0].points[1].x, 5000);
}

// Only a roll can need the long form: on a sheet even 100 inches is answered with S. On a roll 64
// inches is still S, 99.5 is rounded up to a whole 100, and 601 is refused with a reason and no
// answers. The order matters, as the console hands the answers out one after the other.
TEST(Placement, ARollAnswersLongPlotWithTheDrawingsLength) {
    struct Case {
        double length_in;
        bool roll;
        std::deque<std::string> answers;
        bool refused;
    } cases[] = {
        {30, false, {"S"}, false},
        {100, false, {"S"}, false},
        {30, true, {"S"}, false},
        {64, true, {"S"}, false},
        {99.5, true, {"L", "100"}, false},
        {600, true, {"L", "600"}, false},
        {601, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length_in);
        drawing::Drawing d;
        d.strokes.push_back({1, 0, {}, {{0, 0}, {c.length_in * 1016, 100}}});
        Sheet sheet;
        sheet.roll = c.roll;
        std::string why;
        EXPECT_EQ(longplot_answers(d, sheet, why), c.answers);
        EXPECT_EQ(!why.empty(), c.refused);
    }
    EXPECT_TRUE(sheet_of_media("roll_max_36x600in").roll);
    // The divisor brings the length into a 16-bit word: 101600 units over 2 are 50800, and 609600
    // over 10 are 60960. Dividing by 1 or by 9 would still exceed 65535.
    EXPECT_EQ(longplot_scale(100), 2);
    EXPECT_EQ(longplot_scale(600), 10);
}

TEST(Placement, LongPlotUnitsAreUnsignedWordsInSignedRequests) {
    drawing::Drawing d;
    d.strokes.push_back({1, 0, {}, {{0, 0}, {101600, 2000}}});  // 100 inches: scale 2
    to_longplot_units(d, 2);
    // 50800 is above 32767, so as a signed word it reads -14736. The 1000 below fits and stays as
    // it is.
    EXPECT_DOUBLE_EQ(d.strokes[0].points[1].x, 50800 - 65536.0);  // the word 50800
    EXPECT_DOUBLE_EQ(d.strokes[0].points[1].y, 1000);
}

}  // namespace
}  // namespace kora::printer
