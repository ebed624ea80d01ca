// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "posix_clock.h"

namespace kora {
namespace {

// Exact reference: whole ticks of 65536 counts of the PC timer's 1193182 Hz at time t.
uint8_t reference_tick(uint64_t sec, uint64_t nsec) {
    unsigned __int128 ns = static_cast<unsigned __int128>(sec) * 1000000000u + nsec;
    return static_cast<uint8_t>(ns * 1193182u / (static_cast<unsigned __int128>(1000000000u) * 65536u));
}

TEST(ClockTick, CountsPcTimerTicksAtAnyUptime) {
    struct Case {
        uint64_t sec;
        uint64_t nsec;
    } cases[] = {
        {0, 0},           {0, 54925000},    {0, 54926000}, {1, 0},       {14, 62000000},
        {3600, 1},        {15000000, 0},    {15462000, 0}, {16000000, 123456789},  // past 179 days
        {4000000000u, 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sec << " s " << c.nsec << " ns");
        timespec t{static_cast<time_t>(c.sec), static_cast<long>(c.nsec)};
        EXPECT_EQ(tick_at(t), reference_tick(c.sec, c.nsec));
        // One second later the byte has moved on by 18 or 19 ticks, never jumped.
        timespec later{static_cast<time_t>(c.sec + 1), static_cast<long>(c.nsec)};
        uint8_t step = static_cast<uint8_t>(tick_at(later) - tick_at(t));
        EXPECT_TRUE(step == 18 || step == 19) << int(step);
    }
    EXPECT_EQ(tick_at(timespec{1, 0}), 18);
    EXPECT_EQ(tick_at(timespec{14, 62000000}), 0);  // 256 ticks: the byte wraps
}

}  // namespace
}  // namespace kora
