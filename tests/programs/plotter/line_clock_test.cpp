// SPDX-License-Identifier: MIT
#include "line_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace kora::plotter {
namespace {

// Checks how many characters LineClock lets through as time goes on, with the time in seconds
// passed in as a number, so that no test has to wait. A caller asks allowance, reports what it
// sent with take, and wakes again at time_for.
TEST(LineClock, LetsCharactersThroughAtItsRate) {
    LineClock c(960, 16, 0);
    EXPECT_EQ(c.allowance(0), 0u);
    EXPECT_EQ(c.allowance(10.0 / 960), 10u);
    c.take(10);
    EXPECT_EQ(c.allowance(10.0 / 960), 0u);
    EXPECT_DOUBLE_EQ(c.time_for(4), 14.0 / 960);
    EXPECT_EQ(c.allowance(c.time_for(4)), 4u) << "a wake-up at time_for(n) finds n";
}

TEST(LineClock, IdleTimeEarnsOnlyABurst) {
    LineClock c(960, 16, 0);
    EXPECT_EQ(c.allowance(100), 16u);
    c.take(16);
    EXPECT_EQ(c.allowance(100), 0u);
    // Time before the burst is spent: the next character is counted from 100, not from 0.
    EXPECT_NEAR(c.time_for(1), 100 + 1.0 / 960, 1e-9);
}

TEST(LineClock, HoldsItsRateOverManyWakeUps) {
    // Waking at time_for(4) and taking what is allowed, one second carries the line's rate.
    for (const double cps : {960.0, 3840.0, 50.0}) {
        SCOPED_TRACE(cps);
        LineClock c(cps, 16, 0);
        size_t total = 0;
        for (double now = 0; now < 1.0; now = c.time_for(4)) {
            const size_t n = c.allowance(now);
            c.take(n);
            total += n;
        }
        // The last wake-up can fall just before or after the full second, so the total may be off
        // by one batch of 4.
        EXPECT_GE(total, static_cast<size_t>(cps) - 4);
        EXPECT_LE(total, static_cast<size_t>(cps) + 4);
    }
}

TEST(LineClock, ZeroRateIsNoLimit) {
    LineClock c(0, 16, 5);
    EXPECT_TRUE(c.unlimited());
    EXPECT_EQ(c.allowance(5), std::numeric_limits<size_t>::max());
    c.take(1000000);
    EXPECT_EQ(c.allowance(5), std::numeric_limits<size_t>::max());
}

}  // namespace
}  // namespace kora::plotter
