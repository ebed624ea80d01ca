#include "driver/dispatch.h"

#include <gtest/gtest.h>

#include "driver_fixture.h"

namespace kora::test {
namespace {

using DispatchTest = DriverTest;

TEST_F(DispatchTest, CodesOutsideTheTableChangeNothing) {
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
    EXPECT_EQ(out.find("\n\rEnd plot.\n\r"), 0u);
    EXPECT_NE(out.find("\n\rPlot aborted.\n\r"), std::string::npos);
    EXPECT_EQ(st.functions_canceled, 1);
}

TEST_F(DispatchTest, BeginPlotClearsTheLastPlotsCancel) {
    st.functions_canceled = 1;
    st.plot_mode = 1;
    st.comm_retries = 4;
    fake.queue(KORA_BEGIN_PLOT);
    request_loop(st);
    EXPECT_EQ(st.comm_retries, 0);
    EXPECT_EQ(st.plot_mode, 0);
    EXPECT_EQ(st.functions_canceled, 0);
}

TEST_F(DispatchTest, PenStateFollowsMovesDrawsAndLifts) {
    st.pen_state = 1;
    fake.queue(KORA_DRAW, 5, 5);
    fake.queue(KORA_MOVE, 6, 6);
    fake.queue(KORA_MOVE, 7, 7);
    fake.queue(KORA_DRAW, 8, 8);
    fake.queue(KORA_PEN_UP);
    fake.queue(KORA_PEN_UP);
    std::vector<uint16_t> states;
    fake.on_request = [&](FakePlatform&, const kora_request&) { states.push_back(st.pen_state); };
    request_loop(st);
    // pen state seen as each request arrives: the previous request's effect
    EXPECT_EQ(states, (std::vector<uint16_t>{1, 2, 1, 1, 2, 1}));
    EXPECT_EQ(st.pen_state, 1);
}

TEST_F(DispatchTest, LoopEndsWhenThePlatformUnloads) {
    request_loop(st);
    EXPECT_EQ(fake.exchanges, 1);
    EXPECT_TRUE(fake.replies.empty());
}

}  // namespace
}  // namespace kora::test
