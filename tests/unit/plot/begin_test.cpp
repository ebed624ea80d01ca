// SPDX-License-Identifier: MIT
#include "plot/begin.h"

#include "driver_fixture.h"

namespace kora::test {
namespace {

using BeginPlotTest = DriverTest;

// The answer chooses between a standard plot on the port and a LongPlot, in either case of the
// letter. A space or a carriage return alone also means standard, with one more line break in the
// output. An empty line or more than one character, as in "LS", gets the "please" message and the
// question again, while a single wrong character gets just the question.
TEST_F(BeginPlotTest, ModeQuestionAnswers) {
    const std::string q = kModeQuestion;
    const std::string standard = "\n\rStandard Plot\n\r";
    struct Case {
        const char* typed;
        std::string console;  // up to the end of begin plot
        uint8_t plot_mode;
    } cases[] = {
        {"s\n", q + standard, 0},
        {"S\n", q + standard, 0},
        {" \n", q + "\n\r" + standard, 0},
        {"\r\n", q + "\n\r" + standard, 0},
        {"\ns\n", q + "\n\r(L) or (S) please." + q + standard, 0},
        {"LS\ns\n", q + "\n\r(L) or (S) please." + q + standard, 0},
        {"x\n?\ns\n", q + q + q + standard, 0},
        {"l\n100\n", q + "\n\rLongPlot.\n\rX-Axis length for Plot? (in Inches)  \n\r", 1},
        {"L\n100\n", q + "\n\rLongPlot.\n\rX-Axis length for Plot? (in Inches)  \n\r", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        reset(kModelRollFed);
        roll_fed_plotter();
        begin(c.typed);
        EXPECT_EQ(console(), c.console);
        EXPECT_EQ(st.plot_mode, c.plot_mode);
        EXPECT_EQ(st.functions_canceled, 0);
        // A LongPlot is collected in a file first, so to_file follows plot_mode.
        EXPECT_EQ(st.to_file, c.plot_mode);
        // Leftover input would mean that a refused answer was not read as one whole line.
        EXPECT_TRUE(fake.console_in.empty());
    }
}

// The question needs both a model with a long axis and the clip check. Without the clip check the
// sheet is announced as standard even on the 7475, which is silent otherwise.
TEST_F(BeginPlotTest, NoQuestionWithoutLongAxisOrUnderN) {
    struct Case {
        int model;
        bool no_clip_check;
        const char* console;
    } cases[] = {
        {kModel7475, false, ""},
        {kModelRollFed, true, "\n\rStandard Plot\n\r"},
        {kModel7475, true, "\n\rStandard Plot\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        reset(c.model);
        st.no_clip_check = c.no_clip_check ? 1 : 0;
        begin("l\n");  // must not be read
        EXPECT_EQ(console(), c.console);
        EXPECT_EQ(fake.console_in, "l\n");
        EXPECT_EQ(st.plot_mode, 0);
        EXPECT_EQ(tx(), std::string(kInitTexts) + "PU0,0;");
    }
}

// A Ctrl-C answer ends the setup before a file is opened or the port initialised. With
// functions_canceled set, the later requests still print their end and abort messages but send and
// write nothing.
TEST_F(BeginPlotTest, CtrlCAnswerCancelsWithoutFileOrPlotter) {
    reset(kModelRollFed);
    roll_fed_plotter();
    begin("\x03\n");
    EXPECT_EQ(console(), std::string(kModeQuestion) +
                             "\n\rDriver functions canceled. CTRL-C to cancel plot.\n\r");
    EXPECT_EQ(st.functions_canceled, 1);
    EXPECT_EQ(st.plot_mode, 0);
    EXPECT_EQ(fake.ports[0].init_calls, 0);

    draw_line();
    request(KORA_SELECT_PEN, 2);
    request(KORA_END_PLOT);
    request(KORA_ABORT_PLOT);
    // console() hands over the text since its last call, so the question checked above is not in
    // it; tx() works the same way for the port.
    EXPECT_EQ(console(), "\n\rEnd plot.\n\r\n\rPlot aborted.\n\r");
    EXPECT_EQ(tx(), "");
    EXPECT_TRUE(fake.files.empty());
    EXPECT_TRUE(fake.file_writes.empty());
}

// Each row lets the input run out at a different question. End of input must cancel the plot,
// because repeating the question could never get an answer.
TEST_F(BeginPlotTest, ClosedConsoleCancelsAtEveryQuestion) {
    struct Case {
        const char* name;
        int model;
        bool file_option;
        const char* typed;
    } cases[] = {
        {"mode question", kModelRollFed, false, ""},
        {"length question", kModelRollFed, false, "l\n"},
        {"file dialog", kModel7475, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.model);
        if (c.file_option) use_file_option("plot.plt");
        begin(c.typed);
        // Searched for and not compared whole, because the rows print different prompts before it.
        EXPECT_NE(console().find("\n\rConsole input ended. Plot canceled.\n\r"), std::string::npos);
        EXPECT_EQ(st.output_stopped, 1);
        EXPECT_EQ(st.functions_canceled, 1);
        // In the length row the "l" has already chosen a LongPlot, so the cancellation has to
        // leave mode 0 again.
        EXPECT_EQ(st.plot_mode, 0);
        EXPECT_TRUE(fake.files.empty());
        EXPECT_EQ(fake.ports[0].init_calls, 0);
        request(KORA_END_PLOT);
        EXPECT_EQ(tx(), "");
    }
}

// The expected scale is the length divided by the 64-inch minimum, rounded down, plus one: 127 /
// 64 gives 1 and scale 2, 128 / 64 gives 2 and scale 3, 600 / 64 gives 9 and scale 10. In
// millimetres the divisor that fits is 1625, so 3250 gives 3. Lengths at or below the minimum
// switch to a standard sheet, and those above 600 inches or 15240 mm are asked for again.
TEST_F(BeginPlotTest, LengthBoundsInInchesAndMillimetres) {
    const std::string prompt_in = "\n\rX-Axis length for Plot? (in Inches)  ";
    const std::string prompt_mm = "\n\rX-Axis length for Plot? (in Millimeters)";
    const std::string too_long = "\n\rPage size exceeds maximum.";
    const std::string switched =
        "\n\rPage size less than or equal to Longplot minimum (64 inches)."
        "\n\rSwitching to Standard Plot mode.\n\r";
    struct Case {
        bool mm;
        const char* typed;
        uint16_t scale;  // 0: switched to a standard sheet
        // Kept in the unit that was typed: 1626 stays 1626 under millimetres.
        uint16_t x_length;
        // -1 counts as too long and is asked for again, while 0, an empty line and a word count as
        // too short and switch.
        std::string after_first_prompt;
    } cases[] = {
        {false, "64\n", 0, 0, switched},
        {false, "65\n", 2, 65, "\n\r"},
        {false, "127\n", 2, 127, "\n\r"},
        {false, "128\n", 3, 128, "\n\r"},
        {false, "600\n", 10, 600, "\n\r"},
        {false, "601\n100\n", 2, 100, too_long + prompt_in + "\n\r"},
        {false, "-1\n100\n", 2, 100, too_long + prompt_in + "\n\r"},
        {false, "0\n", 0, 0, switched},
        {false, "\n", 0, 0, switched},
        {false, "many\n", 0, 0, switched},
        {true, "1625\n", 0, 0, switched},
        {true, "1626\n", 2, 1626, "\n\r"},
        {true, "15240\n", 10, 15240, "\n\r"},
        {true, "15241\n3250\n", 3, 3250, too_long + prompt_mm + "\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        reset(kModelRollFed);
        roll_fed_plotter();
        if (c.mm) use_millimetres();
        begin(std::string("l\n") + c.typed);
        const std::string head = std::string(kModeQuestion) + "\n\rLongPlot." + (c.mm ? prompt_mm : prompt_in);
        EXPECT_EQ(console(), head + c.after_first_prompt);  // no "Standard Plot" after a switch
        EXPECT_EQ(st.longplot_scale, c.scale);
        EXPECT_EQ(st.x_length, c.x_length);
        EXPECT_EQ(st.plot_mode, c.scale != 0 ? 1 : 0);
        EXPECT_EQ(fake.exists(kSpoolPath), c.scale != 0);
        // A switched plot is a standard sheet on the port, initialised.
        EXPECT_EQ(tx().find(kInitTexts) != std::string::npos, c.scale == 0);
    }
}

// Begin writes the opening move to the spool file and still initialises the port, because the
// plotter is asked for its limits with "OH;" before drawing starts. Drawing then adds to the file
// alone and the port stays quiet.
TEST_F(BeginPlotTest, LongPlotSpoolsItsOpeningMoveAndQueriesThePlotter) {
    struct Case {
        uint8_t temp_drive;
        const char* path;
    } cases[] = {{0, "$$lgplot.plt"}, {'D', "D:$$lgplot.plt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        reset(kModelRollFed);
        roll_fed_plotter();
        // A drive letter goes in front of the name as "D:"; zero adds no prefix.
        st.temp_drive = c.temp_drive;
        // Stale values, so that the zeros checked below must come from begin.
        st.max_x = 7;
        st.max_y = 7;
        begin("l\n100\n");
        EXPECT_STREQ(st.out_path, c.path);
        EXPECT_EQ(fake.files[c.path], "PU0,0;");
        // The spool is created private, unlike a -F plot file, which the dialog test expects not
        // to be.
        EXPECT_TRUE(fake.private_files[c.path]);
        EXPECT_EQ(st.to_file, 1);
        EXPECT_EQ(st.pen_state, 1);
        EXPECT_EQ(st.max_x, 0);
        EXPECT_EQ(st.max_y, 0);
        EXPECT_EQ(fake.ports[0].init_calls, 1);
        EXPECT_EQ(tx(), "OH;");  // no initialisation before the replay
        // The origin lies at half the area along x: 47568 / 2 = 23784.
        EXPECT_EQ(st.origin_x, 23784);
        EXPECT_EQ(st.origin_y, 17085);
        EXPECT_EQ(st.area_x, 47568);

        draw_line();
        // Spooled instructions carry their own ";" and a separate "PD;", where a -F file holds the
        // shorter "PA100,100PD200,200".
        EXPECT_EQ(fake.files[c.path], "PU0,0;PA100,100;PD;PA200,200;");
        EXPECT_EQ(tx(), "");
    }
}

// Failing to open the spool file sets both output_stopped and functions_canceled; failing to open
// a -F file sets neither.
TEST_F(BeginPlotTest, SpoolFileThatCannotBeOpenedStopsThePlot) {
    reset(kModelRollFed);
    roll_fed_plotter();
    fake.unopenable.insert(kSpoolPath);
    // The path is already taken by a file with other content, which has to survive the end and the
    // abort of this plot.
    fake.files[kSpoolPath] = "someone else's";
    begin("l\n100\n");
    EXPECT_NE(console().find("\n\rCan't open temporary file: $$lgplot.plt"
                             "\n\rAbort the Plot (Ctrl-c) and try again.\n\r"
                             "$$lgplot.plt: Permission denied\n\r"),
              std::string::npos);
    EXPECT_EQ(st.output_stopped, 1);
    EXPECT_EQ(st.functions_canceled, 1);
    EXPECT_EQ(st.to_file, 0);
    EXPECT_EQ(st.out_file, kNoFile);
    EXPECT_EQ(fake.ports[0].init_calls, 0);  // no query the stopped output could not send

    draw_line();
    request(KORA_END_PLOT);
    request(KORA_ABORT_PLOT);
    EXPECT_EQ(tx(), "");
    // Only a file this plot created is removed.
    EXPECT_EQ(fake.files[kSpoolPath], "someone else's");
}

// Models without the clip query open at 0,0 with a zero origin. The 7580 asks with "OH;", ends up
// with origin 100,-400 and still moves to 0,0. The DraftPro DXL does the reverse: its origin stays
// zero and the opening move goes to -100,400, the same offset with its signs turned. Without the
// clip check both skip the query and open at 0,0.
TEST_F(BeginPlotTest, OpeningMoveForEachKindOfModel) {
    struct Case {
        int model;
        bool no_clip_check;
        std::string tx;
        int16_t origin_x, origin_y;
    } cases[] = {
        {kModel7475, false, std::string(kInitTexts) + "PU0,0;", 0, 0},
        {kModel7550, false, std::string(kInitTexts) + "PU0,0;", 0, 0},
        {kModel7580, false, std::string(kInitTexts) + "OH;PU0,0;", 100, -400},
        {kModel7580, true, std::string(kInitTexts) + "PU0,0;", 0, 0},
        {kModelDraftProDxl, false, std::string(kInitTexts) + "OH;PU-100,400;PE7<__", 0, 0},
        {kModelDraftProDxl, true, std::string(kInitTexts) + "PU0,0;PE7<__", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " -N " << c.no_clip_check);
        reset(c.model);
        plotter_answers_clip("-100,-200,45320,23472\r");
        st.no_clip_check = c.no_clip_check ? 1 : 0;
        st.origin_x = 5;  // what an earlier plot left
        st.origin_y = 5;
        // A page_used left at 1 would make the end of an empty plot advance the page.
        st.page_used = 1;
        st.pe_last_x = 9;
        begin();
        EXPECT_EQ(tx(), c.tx);
        EXPECT_EQ(st.origin_x, c.origin_x);
        EXPECT_EQ(st.origin_y, c.origin_y);
        EXPECT_EQ(st.page_used, 0);
        EXPECT_EQ(st.pen_state, 1);
        EXPECT_EQ(st.to_file, 0);
        bool encoded = c.model == kModelDraftProDxl;
        EXPECT_EQ(st.encoded_open, encoded ? 1 : 0);
        // pe_last_x belongs to the encoded polyline, so begin clears it on the DXL and leaves the
        // 9 standing on the other models.
        EXPECT_EQ(st.pe_last_x, encoded ? 0 : 9);
        EXPECT_EQ(fake.ports[0].init_calls, 1);
    }
}

// The silent plotter makes begin repeat "OH;" and then prompt, where the Escape after the length
// gives up. The spool file has to go right away, without waiting for an end request.
TEST_F(BeginPlotTest, GivingUpAtTheClipPromptRemovesTheSpoolFileAtOnce) {
    reset(kModelRollFed);  // a plotter that never answers
    begin("l\n100\n\x1b");
    EXPECT_EQ(st.output_stopped, 1);
    EXPECT_EQ(st.functions_canceled, 1);
    expect_no_spool_left();
    // Counts all the queries sent before giving up, so a changed number of tries shows up here.
    EXPECT_EQ(count_of(tx(), "OH;"), 21u);

    draw_line();
    request(KORA_END_PLOT);
    EXPECT_EQ(tx(), "");
    expect_no_spool_left();
}

// An empty line takes the offered name. A name that starts with a backslash, a dot or a dash is
// replaced by the default, while a leading digit is accepted.
TEST_F(BeginPlotTest, FileDialogChoosesThisPlotsFile) {
    const std::string prompt = "\n\rFile for output <plot.plt> ";
    struct Case {
        const char* typed;
        const char* path;
    } cases[] = {
        {"\n", "plot.plt"},
        {"other.plt\n", "other.plt"},
        {"9.plt\n", "9.plt"},
        {"\\x.plt\n", "plot.plt"},
        {".hidden\n", "plot.plt"},
        {"-x\n", "plot.plt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        reset(kModel7475);
        use_file_option("plot.plt");
        begin(c.typed);
        EXPECT_EQ(console(), prompt + "\n\rPlotting to <" + c.path + ">\n\r");
        EXPECT_STREQ(st.out_path, c.path);
        // ASSERT leaves the whole test on failure, not just this case, so the checks below can
        // rely on the file.
        ASSERT_TRUE(fake.exists(c.path));
        EXPECT_FALSE(fake.private_files[c.path]);
        EXPECT_EQ(fake.files.size(), 1u);
        EXPECT_EQ(st.to_file, 1);
        EXPECT_EQ(fake.ports[0].init_calls, 0);

        // The -F name is offered again at the next plot.
        request(KORA_END_PLOT);
        begin("\n");
        // The end message comes first because the console was not read between the end request and
        // this begin.
        EXPECT_EQ(console(), "\n\rEnd plot.\n\r" + prompt + "\n\rPlotting to <plot.plt>\n\r");
        request(KORA_END_PLOT);
        EXPECT_EQ(tx(), "");
        expect_no_file_left_open();
    }
}

// Of 70 typed characters the first 62 are kept, and the file is opened under that same shortened
// name.
TEST_F(BeginPlotTest, TypedNameFillsTheWholeDialog) {
    use_file_option("plot.plt");
    const std::string long_name(70, 'n');
    begin(long_name + "\n");
    EXPECT_EQ(std::string(st.out_path), long_name.substr(0, 62));
    EXPECT_TRUE(fake.exists(long_name.substr(0, 62)));
}

TEST_F(BeginPlotTest, PlotFileHoldsOnlyThePlotsOwnInstructions) {
    use_file_option("plot.plt");
    begin("\n");
    draw_line();
    request(KORA_PEN_UP);
    request(KORA_END_PLOT);
    // The double ";" is the end of "PU;" followed by the start of the parking text ";PU0,0SP0;".
    // No initialisation and no opening "PU0,0;" comes before the drawing.
    EXPECT_EQ(fake.files["plot.plt"], "PA100,100PD200,200PU;;PU0,0SP0;");
    EXPECT_EQ(tx(), "");
    expect_no_file_left_open();
}

// Neither stop flag is set here, yet with no file open the instructions must be dropped and not
// fall back to the port.
TEST_F(BeginPlotTest, PlotFileThatCannotBeOpenedReceivesNothingAndNeitherDoesThePort) {
    use_file_option("plot.plt");
    fake.unopenable.insert("plot.plt");
    begin("\n");
    EXPECT_EQ(console(), "\n\rFile for output <plot.plt> "
                         "\n\rCan't open plot.plt\n\rAbort the Plot (CTRL-C) and try again.\n\r"
                         "plot.plt: Permission denied\n\r");
    EXPECT_EQ(st.out_file, kNoFile);
    EXPECT_EQ(st.output_stopped, 0);
    EXPECT_EQ(st.functions_canceled, 0);

    draw_line();
    request(KORA_SELECT_PEN, 1);
    request(KORA_END_PLOT);
    EXPECT_EQ(tx(), "");
    EXPECT_EQ(fake.ports[0].init_calls, 0);
    EXPECT_TRUE(fake.files.empty());
    EXPECT_TRUE(fake.file_writes.empty());
}

// A LongPlot ignores -F: no name is asked for, the instructions go to the spool file, and the end
// request replays them on the port.
TEST_F(BeginPlotTest, LongPlotUnderFileOptionIsPlottedOnThePort) {
    reset(kModelRollFed);
    roll_fed_plotter();
    use_file_option("plot.plt");
    begin("l\n100\n");
    EXPECT_EQ(console().find("File for output"), std::string::npos);
    EXPECT_EQ(fake.ports[0].init_calls, 1);
    EXPECT_EQ(tx(), "OH;");
    EXPECT_EQ(fake.files[kSpoolPath], "PU0,0;");
    EXPECT_EQ(st.origin_x, 23784);

    draw_line();
    request(KORA_END_PLOT);
    // Saved because tx() empties its buffer and two checks need the text.
    std::string sent = tx();
    // The left edge lies 100 inches, at 1016 plotter units each, from the right one: 23784 -
    // 101600 = -77816.
    EXPECT_NE(sent.find("IP-77816,-17085,23784,17085;"), std::string::npos);
    // Two areas of 47568 units reach 95136 and fall short of 101600; the line is expected three
    // times.
    EXPECT_EQ(count_of(sent, "PA200,200;"), 3u);
    EXPECT_FALSE(fake.exists("plot.plt"));
    expect_no_spool_left();

    // The standard sheet after it goes to the file, from the origin, not the LongPlot's.
    begin("s\n\n");
    request(KORA_MOVE, 10, 20);
    request(KORA_END_PLOT);
    // The coordinates arrive as 10,20, without the old 23784 origin. The move alone already counts
    // as using the page, hence the ";ECPG;".
    EXPECT_EQ(fake.files["plot.plt"], "PA10,20;PU0,0SP0;;ECPG;");
    EXPECT_EQ(tx(), "");
}

// Encoded pairs are relative to the one before, so a last position left from an earlier plot would
// change the bytes. Plot 0 sets the reference, plot 1 is aborted, and plot 2 must match plot 0
// exactly.
TEST_F(BeginPlotTest, EveryPlotToAFileStartsLikeTheFirst) {
    reset(kModelDraftProDxl);
    use_file_option("plot.plt");
    std::string first;
    for (int plot = 0; plot < 3; ++plot) {
        SCOPED_TRACE(plot);
        begin("\n");
        request(KORA_DRAW, 300, 400);  // the first pair of a plot travels with the pen up
        request(KORA_DRAW, 500, 400);
        if (plot == 1) {
            request(KORA_ABORT_PLOT);  // leaves nothing behind for the next plot either
            continue;
        }
        request(KORA_END_PLOT);
        if (plot == 0) {
            first = fake.files["plot.plt"];
            // rfind limited to position 0 tests for a prefix: the file has to open its own
            // polyline.
            EXPECT_EQ(first.rfind("PE7<", 0), 0u);
        } else {
            EXPECT_EQ(fake.files["plot.plt"], first);
        }
    }

    // A plot that draws nothing keeps its page, whatever the plot before it drew.
    reset(kModel7550);
    use_file_option("plot.plt");
    begin("\n");
    draw_line();
    request(KORA_END_PLOT);
    begin("\n");
    request(KORA_SELECT_PEN, 2);
    request(KORA_END_PLOT);
    // Selecting a pen does not use the page, so no ";ECPG;" follows, even though the first plot
    // drew a line.
    EXPECT_EQ(fake.files["plot.plt"], "SP2;;PU0,0SP0;");
}

// A begin with no end before it first clears up the old plot. A spool file is removed, while a -F
// file is closed and kept, without end texts.
TEST_F(BeginPlotTest, UnfinishedPlotLeavesNothingBehindAtTheNextBegin) {
    reset(kModelRollFed);
    roll_fed_plotter();
    begin("l\n100\n");
    draw_line();
    begin("s\n");
    expect_no_spool_left();
    EXPECT_EQ(st.to_file, 0);

    reset(kModel7475);
    use_file_option("plot.plt");
    begin("\n");
    draw_line();
    begin("next.plt\n");
    EXPECT_EQ(fake.files["plot.plt"], "PA100,100PD200,200");  // kept with what it holds
    // The one open file is next.plt, so plot.plt has been closed.
    EXPECT_EQ(fake.open_count(), 1);
}

}  // namespace
}  // namespace kora::test
