// SPDX-License-Identifier: MIT
#include "plot/replay.h"

#include "driver_fixture.h"

namespace kora::test {
namespace {

// The roll-fed plotter of the full width, a 100-inch LongPlot with one line spooled.
class ReplayTest : public DriverTest {
protected:
    // What draw_line leaves in the spool file: the pen-up start at 0,0, then the move and the
    // draw. Each frame of a replay sends this whole text again.
    static constexpr const char* kSpooled = "PU0,0;PA100,100;PD;PA200,200;";
    // 100 inches at 1016 units are 101600 units, so the left edge lies at 23784 - 101600 = -77816.
    // The user scale is half of that length and half of the height: 101600 / 2 = 50800 and 34170 /
    // 2 = 17085.
    static constexpr const char* kHundredInchScaling = "IN;PU0,0;IP-77816,-17085,23784,17085;SC0,50800,0,17085;";

    // Brings a LongPlot to the point just before KORA_END_PLOT. The answering hook must be in
    // place before begin, because the clip query goes out while the plot is recorded and not
    // during the replay. The typed "l" picks the LongPlot and the next line gives its length.
    void record(const std::string& length = "100") {
        reset(kModelRollFed);
        roll_fed_plotter();
        begin("l\n" + length + "\n");
        draw_line();
        // A failed ASSERT leaves only this helper. The calling test goes on, so its later failures
        // may just be the consequence of this one.
        ASSERT_EQ(fake.files[kSpoolPath], kSpooled);
        // Empties both captures, so that the tests compare only what ending the plot produces.
        tx();
        console();
    }
    // The line starts with "\r\n" but ends with "\n\r". The tests compare the console byte for
    // byte, so the two orders must not be evened out.
    static std::string frame(int number) {
        return "\r\nDoing Frame #" + std::to_string(number) + "\n\r";
    }
};

// The plotter is 2 * 23784 = 47568 units wide, and 101600 units need two full widths and a part of
// a third. A frame advance stands before frames 2 and 3 but not before the first.
TEST_F(ReplayTest, HundredInchesInThreeFrames) {
    record();
    request(KORA_END_PLOT);
    const std::string s = kSpooled;
    EXPECT_EQ(tx(), std::string(kInitTexts) + kHundredInchScaling + "PU;" + s + "PU;FR;" + s + "PU;FR;" + s +
                        ";PU0,0SP0;;ECPG;");
    EXPECT_EQ(console(), "\n\rEnd plot.\n\r"
                         "\n\rReading data from file for a LongPlot\n\rPress Esc to quit LongPlot" +
                             frame(1) + frame(2) + frame(3) + "\n\rEnding the Long Axis Plot\n\r");
    EXPECT_EQ(st.to_file, 0);
    EXPECT_EQ(st.functions_canceled, 0);
    expect_no_spool_left();
}

// Both lengths come to the same 609600 units: 600 * 1016 and 15240 * 40. At 47568 units a frame
// that is 12.8 widths, so 13 frames. The user scale is divided by 10 here, which gives 60960 by
// 3417.
TEST_F(ReplayTest, LongestPlotsInInchesAndMillimetres) {
    struct Case {
        bool mm;
        const char* length;
        const char* scaling;
    } cases[] = {
        {false, "600", "IP-585816,-17085,23784,17085;SC0,60960,0,3417;"},
        {true, "15240", "IP-585816,-17085,23784,17085;SC0,60960,0,3417;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        reset(kModelRollFed);
        roll_fed_plotter();
        // Must come before begin, since the length typed there is given in these units.
        if (c.mm) use_millimetres();
        begin(std::string("l\n") + c.length + "\n");
        request(KORA_MOVE, 100, 100);
        tx();
        console();
        request(KORA_END_PLOT);
        std::string sent = tx();
        std::string shown = console();
        EXPECT_NE(sent.find(c.scaling), std::string::npos);
        // The first frame has no advance and the other twelve have one, so the two counts together
        // make 13 frames.
        EXPECT_EQ(count_of(sent, "PU;PU0,0;PA100,100;"), 1u);
        EXPECT_EQ(count_of(sent, "PU;FR;PU0,0;PA100,100;"), 12u);
        EXPECT_NE(shown.find(frame(13)), std::string::npos);
        EXPECT_EQ(shown.find(frame(14)), std::string::npos);
        EXPECT_EQ(st.units_x, c.mm ? 40 : 1016);
        expect_no_spool_left();
    }
}

// A key is noticed only between instructions. Pressed right after the advance to frame 2, it still
// lets "PU0,0;" out before the replay stops, and none of the usual closing commands follow.
TEST_F(ReplayTest, KeyBetweenInstructionsEndsTheReplay) {
    struct Case {
        const char* key;
        const char* shown;
    } cases[] = {
        {"\x1b", "\n\rEnding LongPlot\n\r"},
        {"\x03", " ^C\n\r\n\rEnding LongPlot\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        record();
        st.ink_wait = 1;
        // Pressed while frame 2 is being sent, after its frame advance.
        std::string key = c.key;
        // The hook about to be replaced is copied first and called from the new one, so the
        // plotter keeps answering the clip query.
        auto answer_clip = fake.on_tx;
        fake.on_tx = [key, answer_clip](FakePlatform& f, uint16_t port, uint8_t byte) {
            answer_clip(f, port, byte);
            // Both conditions are needed. The count picks the first advance, and the tail check
            // limits the typing to the moment its semicolon is sent; otherwise every later byte
            // would type the key again.
            if (count_of(f.ports[port].tx, "FR;") == 1 && f.ports[port].tx.size() >= 3 &&
                f.ports[port].tx.compare(f.ports[port].tx.size() - 3, 3, "FR;") == 0)
                f.type(key);
        };
        fake.answers = "c";  // the ink wait after frame 1
        request(KORA_END_PLOT);
        const std::string s = kSpooled;
        EXPECT_EQ(tx(), std::string(kInitTexts) + kHundredInchScaling + "PU;" + s + "PU;FR;PU0,0;");
        EXPECT_EQ(console(), "\n\rEnd plot.\n\r"
                             "\n\rReading data from file for a LongPlot\n\rPress Esc to quit LongPlot" +
                                 frame(1) + kInkWait + frame(2) + c.shown);
        EXPECT_EQ(st.output_stopped, 1);
        EXPECT_EQ(st.functions_canceled, 1);
        expect_no_spool_left();
    }
}

// The replay reads waiting keys even when they mean nothing to it, so none is left over for a
// later prompt, and all three frames are still drawn.
TEST_F(ReplayTest, OtherKeysDuringTheReplayAreTakenAndIgnored) {
    record();
    fake.type("xyz");
    request(KORA_END_PLOT);
    EXPECT_TRUE(fake.console_in.empty());
    EXPECT_EQ(count_of(tx(), "PA200,200;"), 3u);
    EXPECT_EQ(st.functions_canceled, 0);
}

// With the ink wait on there is one wait per frame and one more before the page is ended. Keeping
// the page drops that last one, so three frames give four waits or three.
TEST_F(ReplayTest, InkWaitsPerFrameAndAfterTheLast) {
    struct Case {
        bool ink_wait, keep_page;
        size_t waits;
        std::string ending;
    } cases[] = {
        {true, false, 4, frame(3) + kInkWait + kInkWait + "\n\rEnding the Long Axis Plot\n\r"},
        {true, true, 3, frame(3) + kInkWait + "\n\rEnding the Long Axis Plot\n\r"},
        {false, false, 0, frame(3) + "\n\rEnding the Long Axis Plot\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "-W " << c.ink_wait << " -P " << c.keep_page);
        record();
        st.ink_wait = c.ink_wait ? 1 : 0;
        st.no_page_advance = c.keep_page ? 1 : 0;
        // Always four answers, in both cases of the letter. The number left over afterwards shows
        // that each wait took exactly one key.
        fake.answers = "cCcC";
        request(KORA_END_PLOT);
        std::string shown = console();
        EXPECT_EQ(count_of(shown, kInkWait), c.waits);
        EXPECT_EQ(shown.substr(shown.size() - c.ending.size()), c.ending);
        EXPECT_EQ(fake.answers.size(), 4 - c.waits);
        EXPECT_EQ(count_of(tx(), "PA200,200;"), 3u);
        expect_no_spool_left();
    }
}

// ESC and Ctrl-C do not cancel at this prompt, and Ctrl-C is not even echoed. The wait passes over
// them until it gets a C.
TEST_F(ReplayTest, InkWaitTakesOnlyC) {
    fake.answers = "\x1b\x03xC";
    wait_for_dry_ink(st);
    EXPECT_EQ(console(), kInkWait);
    EXPECT_TRUE(fake.answers.empty());
    EXPECT_EQ(st.output_stopped, 0);
    EXPECT_EQ(st.functions_canceled, 0);
}

TEST_F(ReplayTest, ClosedConsoleEndsTheInkWaitAndThePlot) {
    record();
    st.ink_wait = 1;
    // No answer was prepared, so the wait after frame 1 meets a closed console. It must end the
    // plot there, since no C can ever come, and frame 2's advance is not sent.
    request(KORA_END_PLOT);
    EXPECT_EQ(console(), "\n\rEnd plot.\n\r"
                         "\n\rReading data from file for a LongPlot\n\rPress Esc to quit LongPlot" +
                             frame(1) + kInkWait + "\n\rEnding LongPlot\n\r");
    EXPECT_EQ(tx(), std::string(kInitTexts) + kHundredInchScaling + "PU;" + kSpooled);
    EXPECT_EQ(st.output_stopped, 1);
    expect_no_spool_left();
}

TEST_F(ReplayTest, PaperCheck) {
    const std::string warning = "\r\nYour Plot exceeds the Paper Size along the ";
    const std::string choice = "\n\rESC to cancel plot. Any other key will continue\n\r";
    // The limits are the scaled size of the 100-inch plot, 50800 by 17085, and a point on the edge
    // still fits. When both axes are exceeded only the Y axis is reported, so the user gets one
    // question and not two.
    struct Case {
        uint16_t x, y;
        const char* key;
        std::string shown;
        bool goes_on;
    } cases[] = {
        {50800, 17085, "", "", true},  // on the edge fits
        {50801, 100, "x", warning + "X axis!" + choice, true},
        {100, 17086, "\r", warning + "Y axis!" + choice, true},
        {60000, 20000, "\x1b", warning + "Y axis!" + choice, false},
        {60000, 100, "\x03", warning + "X axis!" + choice + " ^C\n\r", false},
        {60000, 100, "", warning + "X axis!" + choice, false},  // a closed console cancels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        reset(kModelRollFed);
        roll_fed_plotter();
        begin("l\n100\n");
        request(KORA_MOVE, c.x, c.y);
        tx();
        console();
        fake.answers = c.key;
        request(KORA_END_PLOT);
        std::string shown = console();
        std::string sent = tx();
        // Only the start of the console is compared, because a plot that goes on prints its replay
        // messages after the warning.
        const std::string head = "\n\rEnd plot.\n\r" + c.shown;
        EXPECT_EQ(shown.substr(0, head.size()), head);
        // The scale command follows the check while the IP command precedes it, so the presence of
        // "SC0," tells whether the plot went on.
        EXPECT_EQ(sent.find("SC0,") != std::string::npos, c.goes_on);
        EXPECT_EQ(count_of(sent, "PU;PU0,0;"), c.goes_on ? 1u : 0u);
        EXPECT_EQ(st.functions_canceled, c.goes_on ? 0 : 1);
        if (!c.goes_on) {
            EXPECT_EQ(sent.substr(sent.size() - 28), "IP-77816,-17085,23784,17085;");  // nothing after the IP
            EXPECT_EQ(shown, head);
        }
        expect_no_spool_left();
    }
}

TEST_F(ReplayTest, SpoolFileIsCutAtEachSemicolon) {
    record();
    // Not what the driver writes, but what a replay must survive: an instruction longer than
    // the command buffer, and bytes after the last ";".
    const std::string long_one = "LB" + std::string(150, 'A') + ";";
    // Replaces the recorded text before the replay reads it. The long label is 153 characters and
    // must come out unbroken in each frame, while "PA1,2" has no semicolon and is never sent.
    fake.files[kSpoolPath] = "PU0,0;" + long_one + "PA1,2";
    request(KORA_END_PLOT);
    std::string sent = tx();
    EXPECT_EQ(count_of(sent, "PU;PU0,0;" + long_one), 1u);
    EXPECT_EQ(count_of(sent, "PU;FR;PU0,0;" + long_one), 2u);
    EXPECT_EQ(sent.find("PA1,2"), std::string::npos);
    expect_no_spool_left();
}

TEST_F(ReplayTest, PlotAreaWithoutRoomForFramesCancels) {
    // 600 inches are 609600 units, so a width of 18 gives 33866 full frames and a part. A width of
    // zero has to be caught before it is used as a divisor.
    struct Case {
        const char* answer;
        const char* length;
    } cases[] = {
        {"0,0,0,0\r", "100"},        // both x limits equal: no width at all
        {"-5,-100,5,100\r", "600"},  // 10 units wide: 60961 frames
        {"-9,-100,9,100\r", "600"},  // 18 units wide: 33867 frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        reset(kModelRollFed);
        plotter_answers_clip(c.answer);
        begin(std::string("l\n") + c.length + "\n");
        draw_line();
        tx();
        console();
        request(KORA_END_PLOT);
        EXPECT_EQ(console(), "\n\rEnd plot.\n\r\n\rPlot area too small for a LongPlot. Plot canceled.\n\r");
        // The plot is refused before the set-up texts go out, so the plotter receives nothing at
        // all.
        EXPECT_EQ(tx(), "");
        EXPECT_EQ(st.functions_canceled, 1);
        expect_no_spool_left();
    }
}

TEST_F(ReplayTest, UnreadableSpoolFileStopsThePlot) {
    record();
    // Set only after recording, so that the spool file is written normally and the first read of
    // the replay is what fails. By then the heading of frame 1 and its "PU;" are already out.
    fake.fail_reads = true;
    request(KORA_END_PLOT);
    std::string shown = console();
    EXPECT_NE(shown.find(frame(1) + "\n\rCan't read $$lgplot.plt. Plot stopped.\n\r"), std::string::npos);
    EXPECT_EQ(shown.find(frame(2)), std::string::npos);
    EXPECT_EQ(tx(), std::string(kInitTexts) + kHundredInchScaling + "PU;");
    EXPECT_EQ(st.output_stopped, 1);
    EXPECT_EQ(st.functions_canceled, 1);
    expect_no_spool_left();
}

}  // namespace
}  // namespace kora::test
