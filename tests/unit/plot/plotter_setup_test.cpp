// SPDX-License-Identifier: MIT
#include "plot/plotter_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "link/channel.h"

namespace kora::test {
namespace {

// These tests run the plotter set-up and hard clip query code against a fake plotter. A hook
// called for each transmitted byte looks for a completed "OH;" and queues the scripted answer,
// which query_hard_clip reads, parses into the four clip fields and turns into the plot's area and
// origin. A rejected answer, or giving up on a silent plotter, sets output_stopped and
// functions_canceled and leaves area and origin as they were. The tests therefore preset those
// fields before the query and compare the wire, the console and the state afterwards.
const std::string kLocalPrompt =
    "\n\rPlotter may still be in LOCAL mode.\n\rPress Return to retry or ESC to abort plot.\n\r";
// Only the common first part of the message. The line that follows it depends on the plot mode, so
// a test comparing the whole console has to append the right ending.
const std::string kInvalid = "\n\rInvalid hard clip limits returned from plotter.";

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class PlotterSetupTest : public DriverTest {
protected:
    struct Piece {
        std::string bytes;
        uint32_t after_reads;  // silent status reads before the piece starts
    };

    // The plotter answers every "OH;" it receives with the pieces, in order.
    void answer_queries(std::vector<Piece> answer) {
        // The answer is captured by value because the hook runs long after this function has
        // returned. The byte is already in tx when the hook runs, so comparing the last three
        // characters fires once per query, at its semicolon.
        fake.on_tx = [answer](FakePlatform& f, uint16_t port, uint8_t) {
            const std::string& tx = f.ports[port].tx;
            if (tx.size() < 3 || tx.compare(tx.size() - 3, 3, "OH;") != 0) return;
            for (const Piece& p : answer) f.plotter_sends(p.bytes, p.after_reads, port);
        };
    }
    void answer_queries(const std::string& answer) { answer_queries({{answer, 0}}); }

    // Gives the geometry known values, so that a test can tell fields the query left alone from
    // fields it wrote.
    void preset_area(uint16_t area_x, int16_t origin_x, int16_t origin_y) {
        st.area_x = area_x;
        st.origin_x = origin_x;
        st.origin_y = origin_y;
    }
};

// The first half checks how the set-up is divided into texts, the second the bytes that reach the
// port. Either could break without the other.
TEST_F(PlotterSetupTest, InitSendsTheThreeSetUpTextsInOrder) {
    capture_texts();
    init_plotter(st);
    EXPECT_EQ(texts(), (std::vector<std::string>{"\x1b.I81;;17:", "\x1b.N;19:", "IN;SC;VS;"}));

    reset();
    init_plotter(st);
    EXPECT_EQ(fake.take_tx(), "\x1b.I81;;17:\x1b.N;19:IN;SC;VS;");
}

TEST_F(PlotterSetupTest, ParsesFourNumbersByTheNumberRule) {
    // Spaces and tabs before a number are skipped, but a carriage return is not, so "\r-3" reads
    // as 0. Junk after the digits is passed over up to the comma, and numbers after the fourth are
    // ignored. Values wrap to 16 bits: 40000 becomes 40000 - 65536 = -25536, and -32769 becomes
    // 32767.
    struct Case {
        const char* text;
        int16_t x1, y1, x2, y2;
    } cases[] = {
        {"0,0,900,700", 0, 0, 900, 700},
        {" -450, -300,\t+450,300", -450, -300, 450, 300},
        {"-5,-6", -5, -6, 0, 0},
        {"-5,-6,", -5, -6, 0, 0},
        {"abc", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"\r-3,-4,10,10", 0, -4, 10, 10},
        {"1x2,3,4,5,6,7", 1, 3, 4, 5},
        {",,,9", 0, 0, 0, 9},
        {"65535,65536,40000,-32769", -1, 0, -25536, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 77 is in none of the expected results, so a number missing from the text must be stored
        // as 0 and not merely skipped.
        st.clip_x1 = st.clip_y1 = st.clip_x2 = st.clip_y2 = 77;
        parse_clip_limits(st, c.text);
        EXPECT_EQ(st.clip_x1, c.x1);
        EXPECT_EQ(st.clip_y1, c.y1);
        EXPECT_EQ(st.clip_x2, c.x2);
        EXPECT_EQ(st.clip_y2, c.y2);
    }
}

// A valid answer gives area_x = x2 - x1, origin_x = -x1 and origin_y = -y1 - 600. For
// "-450,-300,450,300" that is 900, 450 and -300. The lower limits may not be positive, and the
// carriage return must come after at most 39 characters.
TEST_F(PlotterSetupTest, AnswerDecidesTheAreaAndOrigin) {
    const std::string s39(39, ' ');
    const std::string s40(40, ' ');
    // The two slow cases mark the edge of the timeout: 101 silent status reads before the next
    // piece are still in time, 102 are not. In the late case the cut-off text "-1,-1,5" is parsed
    // all the same, so x2 is 5 and y2 is 0.
    struct Case {
        const char* name;
        std::vector<Piece> answer;
        uint8_t plot_mode;
        bool valid;
        int16_t x1, y1, x2, y2;
        uint16_t area_x;
        int16_t origin_x, origin_y;
    } cases[] = {
        {"corner at 0", {{"0,0,900,700\r", 0}}, 0, true, 0, 0, 900, 700, 900, 0, -600},
        {"centred", {{"-450,-300,450,300\r", 0}}, 0, true, -450, -300, 450, 300, 900, 450, -300},
        {"wide", {{"-20000,-10,20000,10\r", 0}}, 0, true, -20000, -10, 20000, 10, 40000, 20000, -590},
        {"positive x", {{"1,0,900,700\r", 0}}, 0, false, 1, 0, 900, 700, 0, 0, 0},
        {"positive y", {{"0,2,900,700\r", 0}}, 1, false, 0, 2, 900, 700, 0, 0, 0},
        {"39 characters", {{s39.substr(0, 28) + "-1,-2,30,40\r", 0}}, 0, true, -1, -2, 30, 40, 31, 1, -598},
        {"40 characters", {{s40.substr(0, 29) + "-1,-2,30,40\r", 0}}, 0, false, -1, -2, 30, 40, 0, 0, 0},
        {"fewer numbers", {{"-5,-6\r", 0}}, 0, true, -5, -6, 0, 0, 5, 5, -594},
        {"no digits", {{"abc\r", 0}}, 0, true, 0, 0, 0, 0, 0, 0, -600},
        {"CR first", {{"\r-3,-4,10,10\r", 0}}, 0, true, 0, -4, 10, 10, 10, 0, -596},
        {"cut off", {{"-1,-1,5,5", 0}}, 0, false, -1, -1, 5, 5, 0, 0, 0},
        {"garbage", {{"\xff\x13\x11~", 0}}, 1, false, 0, 0, 0, 0, 0, 0, 0},
        {"slow, in time", {{"-1,-1,5", 0}, {"0,50\r", 101}}, 0, true, -1, -1, 50, 50, 51, 1, -599},
        {"slow, too late", {{"-1,-1,5", 0}, {"0,50\r", 102}}, 0, false, -1, -1, 5, 0, 0, 0, 0},
        {"late first byte", {{"0,0,8,8\r", 101}}, 0, true, 0, 0, 8, 8, 8, 0, -600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        st.plot_mode = static_cast<PlotMode>(c.plot_mode);
        preset_area(0, 0, 0);
        answer_queries(c.answer);
        query_hard_clip(st);
        EXPECT_EQ(fake.take_tx(), "OH;");
        // The clip fields are compared for rejected answers too, since the numbers are stored
        // before the answer is judged. Only area and origin depend on the verdict.
        EXPECT_EQ(st.clip_x1, c.x1);
        EXPECT_EQ(st.clip_y1, c.y1);
        EXPECT_EQ(st.clip_x2, c.x2);
        EXPECT_EQ(st.clip_y2, c.y2);
        EXPECT_EQ(st.area_x, c.area_x);
        EXPECT_EQ(st.origin_x, c.origin_x);
        EXPECT_EQ(st.origin_y, c.origin_y);
        std::string console = fake.take_console();
        if (c.valid) {
            EXPECT_EQ(console, "");
            EXPECT_EQ(st.output_stopped, 0);
            EXPECT_EQ(st.functions_canceled, 0);
        } else {
            // Plot mode 1 ends just the plot in its wording, mode 0 the driver's functions. The
            // two state flags are the same for both.
            EXPECT_EQ(console, kInvalid + (c.plot_mode == 1 ? "\n\rEnding Plot."
                                                            : "\n\rDriver Functions Terminated."));
            EXPECT_EQ(st.output_stopped, 1);
            EXPECT_EQ(st.functions_canceled, 1);
        }
    }
}

TEST_F(PlotterSetupTest, FortyCharactersLeaveTheCarriageReturnUnread) {
    // 36 spaces and the four characters of "0,0," make exactly 40, so the reader's room is used up
    // before it reaches the carriage return.
    answer_queries(std::string(36, ' ') + "0,0," + "\r");
    preset_area(1234, 5, 6);
    query_hard_clip(st);
    EXPECT_EQ(count_of(fake.take_console(), kInvalid), 1);
    // This must be an ASSERT, because front() on an empty queue in the next check would be
    // undefined.
    ASSERT_EQ(fake.ports[0].rx.size(), 1u);
    EXPECT_EQ(fake.ports[0].rx.front().byte, '\r');
    // An invalid answer leaves the plot's geometry alone.
    EXPECT_EQ(st.area_x, 1234);
    EXPECT_EQ(st.origin_x, 5);
    EXPECT_EQ(st.origin_y, 6);
}

TEST_F(PlotterSetupTest, LongPlotQueryGoesToThePlotterNotTheSpool) {
    st.plot_mode = kPlotLongPlot;
    st.out_file = fake.file_open("$$lgplot.plt", FileMode::ReadWrite, true);
    // Output is now directed to the spool file. The query has to go round that setting to reach
    // the port, and must leave it at 1 so that later plot output is still spooled.
    st.to_file = 1;
    answer_queries("-10,-10,10,10\r");
    query_hard_clip(st);
    EXPECT_EQ(fake.take_tx(), "OH;");
    EXPECT_TRUE(fake.file_writes.empty());
    EXPECT_EQ(st.to_file, 1);
    EXPECT_EQ(st.area_x, 20);
}

// The first prompt comes after 21 unanswered queries. The count is not restarted by a retry, so
// each further key buys one query and, if that fails too, another prompt: three retry keys and
// Ctrl-C give 21 + 3 = 24 queries and 1 + 3 = 4 prompts. A closed console gives up just as ESC
// does, and only Ctrl-C leaves an echo.
TEST_F(PlotterSetupTest, SilentPlotterIsAskedTwentyOneTimesThenThePrompt) {
    struct Case {
        const char* name;
        const char* keys;
        int queries;
        int prompts;
        const char* tail;  // what follows the last prompt
    } cases[] = {
        {"ESC", "\x1b", 21, 1, ""},
        {"Ctrl-C", "\x03", 21, 1, "^C\n\r"},
        {"console ended", "", 21, 1, ""},
        {"retry then ESC", "\r\x1b", 22, 2, ""},
        {"any key retries, count kept", "x \r\x03", 24, 4, "^C\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        preset_area(500, 7, 8);
        fake.type(c.keys);
        query_hard_clip(st);
        EXPECT_EQ(fake.take_tx(), repeat("OH;", c.queries));
        EXPECT_EQ(fake.ports[0].awaits, c.queries);
        EXPECT_EQ(fake.take_console(), repeat(kLocalPrompt, c.prompts) + c.tail);
        EXPECT_EQ(st.output_stopped, 1);
        EXPECT_EQ(st.functions_canceled, 1);
        // Giving up must not touch the geometry, so the preset values are still there.
        EXPECT_EQ(st.area_x, 500);
        EXPECT_EQ(st.origin_y, 8);
    }
}

TEST_F(PlotterSetupTest, AnswerAfterARetryIsUsed) {
    int queries = 0;
    fake.on_tx = [&queries](FakePlatform& f, uint16_t port, uint8_t) {
        const std::string& tx = f.ports[port].tx;
        // The increment stands last in the condition, so it counts completed queries and not
        // bytes. Number 22 is the first query after the prompt, the one the typed Return asks for.
        if (tx.size() >= 3 && tx.compare(tx.size() - 3, 3, "OH;") == 0 && ++queries == 22)
            f.plotter_sends("-4,-4,4,4\r", 0, port);
    };
    fake.type("\r");
    query_hard_clip(st);
    EXPECT_EQ(queries, 22);
    EXPECT_EQ(fake.take_console(), kLocalPrompt);
    EXPECT_EQ(st.area_x, 8);
    EXPECT_EQ(st.origin_x, 4);
    EXPECT_EQ(st.output_stopped, 0);
}

TEST_F(PlotterSetupTest, GivingUpAtThePromptEndsTheLongPlot) {
    st.plot_mode = kPlotLongPlot;
    // The path in the state and the file opened below must be the same, since giving up is
    // expected to close that file and delete it.
    std::snprintf(st.out_path, sizeof st.out_path, "$$lgplot.plt");
    st.out_file = fake.file_open(st.out_path, FileMode::ReadWrite, true);
    st.to_file = 1;
    fake.type("\x03");
    query_hard_clip(st);
    EXPECT_EQ(fake.open_count(), 0);
    EXPECT_FALSE(fake.exists("$$lgplot.plt"));
    EXPECT_TRUE(fake.file_writes.empty());
    EXPECT_EQ(fake.take_console(), kLocalPrompt + "^C\n\r");
}

TEST_F(PlotterSetupTest, StoppedOutputStillWaitsForAnAnswer) {
    st.output_stopped = 1;
    // The answer is queued by hand before the call. With output stopped no "OH;" is transmitted,
    // so a hook waiting for it would never fire.
    fake.plotter_sends("0,0,100,100\r", 50);
    query_hard_clip(st);
    EXPECT_EQ(fake.take_tx(), "");
    EXPECT_EQ(st.area_x, 100);
    EXPECT_EQ(st.origin_y, -600);
}

}  // namespace
}  // namespace kora::test
