// SPDX-License-Identifier: MIT
#include "plot/end.h"

#include "driver_fixture.h"

namespace kora::test {
namespace {

// The two kinds of plot that own a file: a -F plot file and a LongPlot's spool file.
struct FilePlot {
    const char* name;
    // Chooses the model, the answers typed at begin and the kind of file in begin_file_plot.
    bool longplot;
    // Used in the checks and not handed to begin, so it has to agree with the names
    // begin_file_plot leads to.
    const char* path;
};
constexpr FilePlot kFilePlots[] = {
    {"plot file", false, "plot.plt"},
    {"LongPlot spool file", true, kSpoolPath},
};

class EndPlotTest : public DriverTest {
protected:
    // Starts either kind of plot after a reset, so table rows do not build on each other. The
    // opening texts stay in the buffers; a test that compares later output must call tx() and
    // console() first.
    void begin_file_plot(const FilePlot& p) {
        if (p.longplot) {
            reset(kModelRollFed);
            roll_fed_plotter();
            begin("l\n100\n");
        } else {
            reset(kModel7550);
            use_file_option("plot.plt");
            begin("\n");
        }
    }
};

// The pen is parked in each row. The page advance follows only when the model can do it and
// something was drawn; -P holds it back at a normal end but not at an abort.
TEST_F(EndPlotTest, EndTextsOnThePortByOptionsAndOutcome) {
    // Both end texts open with ";" to finish an instruction that may still be open.
    const std::string park = ";PU0,0SP0;";
    const std::string page = ";ECPG;";
    struct Case {
        const char* name;
        int model;
        bool keep_page;  // -P
        bool drew;
        bool abort;
        std::string tx;
    } cases[] = {
        {"finished", kModel7550, false, true, false, park + page},
        {"finished under -P", kModel7550, true, true, false, park},
        {"nothing drawn", kModel7550, false, false, false, park},
        {"nothing drawn, aborted", kModel7550, false, false, true, park},
        {"aborted under -P", kModel7550, true, true, true, park + page},
        {"no page advance model", kModel7475, false, true, false, park},
        {"no page advance model, aborted", kModel7475, false, true, true, park},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.model);
        st.no_page_advance = c.keep_page ? 1 : 0;
        begin();
        if (c.drew) {
            draw_line();
        } else {
            // Pen changes are no drawing, so these rows must not advance the page.
            request(KORA_PEN_UP);
            request(KORA_SELECT_PEN, 2);
        }
        // Throws away the opening and drawing texts, leaving just the end texts to compare.
        tx();
        console();
        request(c.abort ? KORA_ABORT_PLOT : KORA_END_PLOT);
        EXPECT_EQ(tx(), c.tx);
        EXPECT_EQ(console(), c.abort ? "\n\rPlot aborted.\n\r" : "\n\rEnd plot.\n\r");
        EXPECT_TRUE(fake.files.empty());
    }
}

TEST_F(EndPlotTest, EncodedPolylineIsEndedByTheParkingText) {
    reset(kModelDraftProDxl);
    // Leaves out the "OH;" query, so no plotter answer has to be supplied.
    st.no_clip_check = 1;
    begin();
    draw_line();
    std::string before = tx();
    // The polyline must still be open here, or the check for 0 below would prove nothing.
    ASSERT_EQ(st.encoded_open, 1);
    request(KORA_END_PLOT);
    EXPECT_EQ(st.encoded_open, 0);
    EXPECT_EQ(tx(), ";PU0,0SP0;");  // its ";" ends the polyline right after the last pair
    EXPECT_NE(before.back(), ';');
}

// A file gets the same end texts as the port. On the 7550, "PA100,100PD200,200" is followed by
// ";PU0,0SP0;" and ";ECPG;", which explains the ";;"; -P or a 7475 leaves the last part out.
TEST_F(EndPlotTest, PlotFileKeepsItsEndTexts) {
    struct Case {
        int model;
        bool keep_page;
        const char* content;
    } cases[] = {
        {kModel7550, false, "PA100,100PD200,200;PU0,0SP0;;ECPG;"},
        {kModel7550, true, "PA100,100PD200,200;PU0,0SP0;"},
        {kModel7475, false, "PA100,100PD200,200;PU0,0SP0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        reset(c.model);
        use_file_option("plot.plt");
        st.no_page_advance = c.keep_page ? 1 : 0;
        begin("\n");
        draw_line();
        request(KORA_END_PLOT);
        EXPECT_EQ(fake.files["plot.plt"], c.content);
        EXPECT_EQ(tx(), "");
        expect_no_file_left_open();

        // An abort after the end finds no file: the finished plot stays.
        console();
        request(KORA_ABORT_PLOT);
        EXPECT_EQ(console(), "\n\rPlot aborted.\n\r");
        EXPECT_EQ(fake.files["plot.plt"], c.content);
        EXPECT_EQ(tx(), "");
    }
}

// Aborting closes and removes the file, whether it was named by the user or is a spool, and sets
// functions_canceled so that later requests are dropped.
TEST_F(EndPlotTest, AbortErasesThePlotsFileAndSendsNothing) {
    for (const FilePlot& c : kFilePlots) {
        SCOPED_TRACE(c.name);
        begin_file_plot(c);
        draw_line();
        tx();
        console();
        request(KORA_ABORT_PLOT);
        EXPECT_EQ(console(), std::string("\n\rPlot aborted.\n\r\n\rErasing file ") + c.path + "\n\r");
        EXPECT_FALSE(fake.exists(c.path));
        expect_no_file_left_open();
        EXPECT_EQ(tx(), "");  // no replay, and the end texts reach neither file nor port
        EXPECT_EQ(st.functions_canceled, 1);

        // Whatever the host sends until the next plot goes nowhere.
        draw_line();
        request(KORA_END_PLOT);
        EXPECT_EQ(tx(), "");
        EXPECT_TRUE(fake.files.empty());
    }
}

// No begin has run, so the end request works from the driver's starting state: no file is touched
// and the parking text goes to the port.
TEST_F(EndPlotTest, EndPlotWithoutBeginParksThePen) {
    request(KORA_END_PLOT);
    EXPECT_EQ(tx(), ";PU0,0SP0;");
    EXPECT_TRUE(fake.files.empty());
    EXPECT_TRUE(fake.file_writes.empty());
    request(KORA_END_PLOT);  // and again: no harm
    EXPECT_EQ(tx(), ";PU0,0SP0;");
}

TEST_F(EndPlotTest, LongPlotEndedTwiceIsReplayedOnce) {
    reset(kModelRollFed);
    roll_fed_plotter();
    begin("l\n100\n");
    draw_line();
    request(KORA_END_PLOT);
    EXPECT_EQ(count_of(tx(), "PA200,200;"), 3u);
    console();
    request(KORA_END_PLOT);
    EXPECT_EQ(console(), "\n\rEnd plot.\n\r");
    // The first end took the spool away, so this one acts like the end of a port plot; the page
    // still counts as used, hence ";ECPG;".
    EXPECT_EQ(tx(), ";PU0,0SP0;;ECPG;");  // the end texts again, now to the plotter
    expect_no_spool_left();
}

TEST_F(EndPlotTest, FailedWriteStopsThePlotAndLeavesNoSpool) {
    for (const FilePlot& c : kFilePlots) {
        SCOPED_TRACE(c.name);
        begin_file_plot(c);
        tx();
        console();
        // A LongPlot has already written its opening move, which would spoil the count of one
        // below.
        fake.file_writes.clear();
        // Switched on after begin, so that the opening move succeeds and the first failure comes
        // from the drawing.
        fake.fail_writes = true;
        draw_line();
        request(KORA_SELECT_PEN, 2);
        EXPECT_EQ(console(), std::string("\n\rCan't write ") + c.path + " (disk full?). Plot stopped.\n\r");
        EXPECT_EQ(fake.file_writes.size(), 1u);  // nothing more was tried after the failure
        EXPECT_EQ(st.output_stopped, 1);
        EXPECT_EQ(st.functions_canceled, 1);

        request(KORA_END_PLOT);
        EXPECT_EQ(tx(), "");  // no replay of a broken spool file
        EXPECT_EQ(fake.file_writes.size(), 1u);
        expect_no_file_left_open();
        // For the plot file row this holds anyway, as that plot has no spool.
        EXPECT_EQ(fake.exists(kSpoolPath), false);
    }
}

// A close can report a write that failed (network file systems do): for the plot file that is
// a failed write, told once; a spool file is removed anyway.
TEST_F(EndPlotTest, FailedCloseOfThePlotFileIsAFailedWrite) {
    struct Case {
        const char* name;
        bool longplot;
        bool write_failed_first;
        bool unload;
        // Order matters: a failing close reports after "End plot.", a failing write before it. The
        // spool row leaves this empty because its output is checked by count.
        std::string told;
    };
    const std::string failed = "\n\rCan't write plot.plt (disk full?). Plot stopped.\n\r";
    const Case cases[] = {
        {"plot file at end plot", false, false, false, "\n\rEnd plot.\n\r" + failed},
        {"plot file at unloading", false, false, true, failed},
        {"after a failed write: told once", false, true, false, failed + "\n\rEnd plot.\n\r"},
        {"spool file", true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin_file_plot(FilePlot{c.name, c.longplot, c.longplot ? kSpoolPath : "plot.plt"});
        draw_line();
        console();
        // The second line is drawn with writes failing, so the message is already out before the
        // close fails too.
        if (c.write_failed_first) {
            fake.fail_writes = true;
            draw_line();
        }
        fake.fail_close = true;
        if (c.unload) {
            unload_plot(st);
        } else {
            request(KORA_END_PLOT);
        }
        const std::string shown = console();
        if (c.longplot) {
            // The spool file is due for removal, so a write lost at its close no longer matters
            // and is not reported.
            EXPECT_EQ(count_of(shown, "Can't write"), 0u);
            EXPECT_FALSE(fake.exists(kSpoolPath));
        } else {
            EXPECT_EQ(shown, c.told);
        }
        EXPECT_EQ(st.out_file, kNoFile);
        expect_no_file_left_open();
        if (!c.longplot) {
            EXPECT_EQ(st.output_stopped, 1);
        }
        // Cleared before the next row, whose begin should not meet a failing close.
        fake.fail_close = false;
    }
}

TEST_F(EndPlotTest, UnloadingClosesThePlotFileAndRemovesTheSpool) {
    // Plot file: closed with what it holds.
    use_file_option("plot.plt");
    fake.type("\n");
    fake.queue(KORA_BEGIN_PLOT);
    fake.queue(KORA_MOVE, 100, 100);
    fake.queue(KORA_DRAW, 200, 200);
    // The loop runs out of requests with no end plot among them, so the file is closed without end
    // texts.
    request_loop(st);
    EXPECT_EQ(fake.files["plot.plt"], "PA100,100PD200,200");
    expect_no_file_left_open();
    EXPECT_EQ(tx(), "");

    // Spool file: removed, nothing replayed.
    reset(kModelRollFed);
    roll_fed_plotter();
    begin("l\n100\n");
    draw_line();
    // Drops the "OH;" sent by begin, so that the empty check below speaks for the unloading alone.
    tx();
    unload_plot(st);
    expect_no_spool_left();
    EXPECT_EQ(tx(), "");
    unload_plot(st);  // twice is harmless
    expect_no_spool_left();
}

}  // namespace
}  // namespace kora::test
