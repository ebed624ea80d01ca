// SPDX-License-Identifier: MIT
#include "driver/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace kora::test {
namespace {

using DispatchTest = DriverTest;

// Queues host requests on the fake platform and lets request_loop serve them, then looks at the
// replies, console, line, files and driver state they leave. The on_request hook runs as a request
// arrives, before it is served, so what it records is the effect of the requests before it; the
// tests that need a value per request are built on that. The file tests compare the loop with
// calling dispatch_request directly, and the last test follows whole plots to the outcome
// reported.
TEST_F(DispatchTest, CodesOutsideTheTableChangeNothing) {
    // The large codes catch a careless table lookup: 0x8001 without its top bit is 1,
    // KORA_BEGIN_PLOT, and 0xFFFF read as signed is -1.
    for (uint16_t code : {0, 10, 0xFFFF, 0x8001}) {
        SCOPED_TRACE(code);
        reset();
        fake.queue(code, 1, 2, 3);
        DriverState before = st;
        request_loop(st);
        EXPECT_EQ(fake.take_console(), "");
        EXPECT_EQ(fake.take_tx(), "");
        ASSERT_EQ(fake.replies.size(), 1u);
        EXPECT_EQ(fake.replies[0].code, code);
        EXPECT_EQ(fake.replies[0].x, 1);
        EXPECT_EQ(fake.replies[0].y, 2);
        EXPECT_EQ(fake.replies[0].spare, 3);
        EXPECT_EQ(st.pen_state, before.pen_state);
        EXPECT_EQ(st.plot_mode, before.plot_mode);
    }
}

TEST_F(DispatchTest, EveryReplyIsTheRequestItself) {
    // Runs through the codes from 0 to 10, known or not, with different coordinates for each, so a
    // reply that was changed, swapped or left over from another request shows.
    for (uint16_t code = 0; code <= 10; ++code) fake.queue(code, 100 + code, 200 + code, 0xBEEF);
    request_loop(st);
    ASSERT_EQ(fake.replies.size(), 11u);
    for (uint16_t code = 0; code <= 10; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(fake.replies[code].code, code);
        EXPECT_EQ(fake.replies[code].x, 100 + code);
        EXPECT_EQ(fake.replies[code].y, 200 + code);
        EXPECT_EQ(fake.replies[code].spare, 0xBEEF);
    }
}

TEST_F(DispatchTest, EndAndAbortPrintTheirMessages) {
    fake.queue(KORA_END_PLOT);
    fake.queue(KORA_ABORT_PLOT);
    request_loop(st);
    std::string out = fake.take_console();
    // Position 0: nothing may be printed before the end message.
    EXPECT_EQ(out.find("\n\rEnd plot.\n\r"), 0u);
    EXPECT_NE(out.find("\n\rPlot aborted.\n\r"), std::string::npos);
    EXPECT_EQ(st.functions_canceled, 1);
}

TEST_F(DispatchTest, BeginPlotClearsTheLastPlotsCancel) {
    // Each field starts with a value other than the one expected, so a begin that forgot to clear
    // one would fail here.
    st.functions_canceled = 1;
    st.plot_mode = kPlotLongPlot;
    st.comm_retries = 4;
    fake.queue(KORA_BEGIN_PLOT);
    request_loop(st);
    EXPECT_EQ(st.comm_retries, 0);
    EXPECT_EQ(st.plot_mode, 0);
    EXPECT_EQ(st.functions_canceled, 0);
}

TEST_F(DispatchTest, PenStateFollowsMovesDrawsAndLifts) {
    st.pen_state = kPenUp;
    fake.queue(KORA_DRAW, 5, 5);
    fake.queue(KORA_MOVE, 6, 6);
    fake.queue(KORA_MOVE, 7, 7);
    fake.queue(KORA_DRAW, 8, 8);
    fake.queue(KORA_PEN_UP);
    fake.queue(KORA_PEN_UP);
    std::vector<uint16_t> states;
    // Six requests give six entries. The first draw arrives with the pen up (1) and leaves it down
    // (2), which the first move sees; the second move and the second draw then see 1. The last
    // lift finds the pen already up and changes nothing.
    fake.on_request = [&](FakePlatform&, const kora_request&) { states.push_back(st.pen_state); };
    request_loop(st);
    // pen state seen as each request arrives: the previous request's effect
    EXPECT_EQ(states, (std::vector<uint16_t>{1, 2, 1, 1, 2, 1}));
    EXPECT_EQ(st.pen_state, 1);
}

// A -F plot's requests, on the roll-fed model so that pen changes and points are texts of
// their own: several texts for one request.
void queue_file_plot(FakePlatform& fake) {
    fake.queue(KORA_BEGIN_PLOT);
    fake.queue(KORA_SELECT_PEN, 2);
    fake.queue(KORA_MOVE, 100, 100);
    fake.queue(KORA_DRAW, 900, 100);
    fake.queue(KORA_LINE_TYPE, 3);
    fake.queue(KORA_DRAW, 900, 900);
    fake.queue(KORA_MOVE, 50, 60);
    fake.queue(KORA_PEN_UP);
    fake.queue(KORA_END_PLOT);
}

// Sets up a plot that goes to the file plot.plt instead of the line. It can be called again within
// a test, as each start resets the driver first, and it must come before the requests are queued.
class FileRequestTest : public DriverTest {
protected:
    void start_file_plot() {
        reset(6);
        st.file_option = true;
        std::strcpy(st.file_name, "plot.plt");
        st.no_clip_check = true;  // a standard sheet, no question
        fake.type("\n");         // Return keeps the file name
    }
};

TEST_F(FileRequestTest, EachRequestWritesOnceBeforeItsReply) {
    // Served one by one without the loop: a write for each text.
    start_file_plot();
    queue_file_plot(fake);
    // The largest number of writes that any one request caused when served without the loop.
    size_t most_texts = 0;
    while (fake.host_exchange(st.vector, st.request)) {
        const size_t before = fake.file_writes.size();
        dispatch_request(st);
        most_texts = std::max(most_texts, fake.file_writes.size() - before);
    }
    ASSERT_GT(most_texts, 1u);  // the case shows what gathering changes
    // Copied now, because the second run below writes to the same file name.
    const std::string one_by_one = fake.files["plot.plt"];

    start_file_plot();
    queue_file_plot(fake);
    std::vector<size_t> writes_at_exchange;
    // Records the writes made so far at each arrival. The difference between two neighbouring
    // entries is what one request wrote.
    fake.on_request = [&](FakePlatform& f, const kora_request&) { writes_at_exchange.push_back(f.file_writes.size()); };
    request_loop(st);
    // The last request has no arrival after it, so its total is added by hand; without this its
    // writes would go unchecked.
    writes_at_exchange.push_back(fake.file_writes.size());
    for (size_t i = 1; i < writes_at_exchange.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(writes_at_exchange[i] - writes_at_exchange[i - 1], 1u);
    }
    // Gathering may change only how many writes there are, not the bytes that end up in the file.
    EXPECT_EQ(fake.files["plot.plt"], one_by_one);
}

TEST_F(FileRequestTest, AFailedWriteIsToldInTheRequestThatMadeIt) {
    start_file_plot();
    queue_file_plot(fake);
    std::vector<std::string> console_at_exchange;
    int seen = 0;
    fake.on_request = [&](FakePlatform& f, const kora_request&) {
        // take_console empties the console, so each entry holds only what was printed since the
        // arrival before.
        console_at_exchange.push_back(f.take_console());
        // Set as the fourth request arrives, before it is served, so the begin, the pen choice and
        // the move are still written.
        if (++seen == 4) f.fail_writes = true;  // the first draw's write fails
    };
    request_loop(st);
    const std::string told = "\n\rCan't write plot.plt (disk full?). Plot stopped.\n\r";
    // All nine requests are still taken from the host after the failure, and the loop below checks
    // that the message is not repeated for them.
    ASSERT_EQ(console_at_exchange.size(), 9u);
    for (size_t i = 0; i < console_at_exchange.size(); ++i) {
        SCOPED_TRACE(i);
        // Entry i is what the requests before request i+1 showed: the draw is request 4.
        EXPECT_EQ(console_at_exchange[i].find("Can't write") != std::string::npos, i == 4);
    }
    EXPECT_EQ(console_at_exchange[4], told);
    EXPECT_TRUE(st.output_stopped);
}

TEST_F(DispatchTest, LoopEndsWhenThePlatformUnloads) {
    request_loop(st);
    // With nothing queued the first exchange already ends the loop, and no reply is sent.
    EXPECT_EQ(fake.exchanges, 1);
    EXPECT_TRUE(fake.replies.empty());
}

}  // namespace
}  // namespace kora::test

namespace kora::test {
namespace {

// Each case is a whole session with its own model, plotter answer, time-outs and keys. The
// outcomes are compared as a full list, so a plot reported twice, or one ended as whole after
// being given up, fails.
TEST_F(DispatchTest, EachPlotsOutcomeIsToldAsItEnds) {
    struct Case {
        const char* name;
        int model;
        const char* clip;          // the plotter's answer to "OH;"
        int dead_sends;            // time-outs from the first byte on
        const char* keys;          // typed at the driver's prompts
        std::vector<uint16_t> codes;
        std::vector<std::string> outcomes;
    };
    const Case cases[] = {
        {"whole", kModel7475, "", 0, "", {KORA_BEGIN_PLOT, KORA_DRAW, KORA_END_PLOT}, {"plotting", "whole"}},
        {"aborted by the host", kModel7475, "", 0, "", {KORA_BEGIN_PLOT, KORA_ABORT_PLOT}, {"plotting", "aborted"}},
        {"ESC at the Communications prompt", kModel7475, "", 6, "\x1b", {KORA_BEGIN_PLOT, KORA_END_PLOT},
         {"plotting", "given up: ESC at the Communications error prompt"}},
        {"invalid hard clip limits", kModel7580, "10,10,20,20\r", 0, "", {KORA_BEGIN_PLOT, KORA_END_PLOT},
         {"plotting", "given up: invalid hard clip limits"}},
        {"the next plot starts afresh", kModel7475, "", 6, "\x1b",
         {KORA_BEGIN_PLOT, KORA_END_PLOT, KORA_BEGIN_PLOT, KORA_END_PLOT},
         {"plotting", "given up: ESC at the Communications error prompt", "plotting", "whole"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset comes first; the answer, time-outs, keys and requests loaded after it belong to
        // this case alone.
        reset(c.model);
        if (c.clip[0] != '\0') plotter_answers_clip(c.clip);
        // Six failed sends bring the driver to its prompt, where the typed ESC gives the plot up.
        // They are used up by then, so in the last case the second plot finds a working line and
        // ends whole.
        fake.ports[0].send_results.assign(static_cast<size_t>(c.dead_sends), false);
        fake.type(c.keys);
        // The coordinates matter only to the draw; the same pair is passed with every code to keep
        // the table short.
        for (uint16_t code : c.codes) fake.queue(code, 10, 10);
        request_loop(st);
        EXPECT_EQ(fake.outcomes, c.outcomes);
    }
}

}  // namespace
}  // namespace kora::test
