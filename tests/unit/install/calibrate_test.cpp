// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "driver/install.h"
#include "driver_fixture.h"

namespace kora::test {
namespace {

using CalibrateTest = DriverTest;

TEST_F(CalibrateTest, HalfThePollsOfOneTickUpToTheCap) {
    struct Case {
        uint32_t reads_per_tick;
        uint16_t expected;
    } cases[] = {
        {1, 0},
        {2, 0},
        {100, 49},  // every read a poll: the one that sees the next edge is not counted
        {1000, 499},
        {20000, 9999},
        {20001, 10000},
        {70000, 10000},  // more polls than 16 bits hold: capped, not wrapped
        {1000000000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reads_per_tick);
        reset();
        fake.reads_per_tick = c.reads_per_tick;
        EXPECT_EQ(calibrate_timeout(st), c.expected);
        // However slow the tick, the measurement ends after a bounded number of polls.
        EXPECT_LE(fake.tick_reads, 2u * kMaxCalibrationPolls + 2u);
    }
}

TEST_F(CalibrateTest, StartingAnywhereInATickCountsAWholeOne) {
    struct Case {
        uint32_t reads_per_tick;
        uint32_t reads_before;  // how far into a tick the measurement starts
        uint16_t expected;
    } cases[] = {
        {1000, 0, 499},     {1000, 250, 499},   {1000, 998, 499},
        {1000, 999, 499},   {70000, 69990, 10000},  // near an edge, a long tick still caps
        {1000000, 999999, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reads_per_tick << " after " << c.reads_before);
        reset();
        fake.reads_per_tick = c.reads_per_tick;
        // 255 ticks in: the byte also wraps from 255 to 0 on the way.
        fake.tick_reads = 255ull * c.reads_per_tick + c.reads_before;
        uint64_t start = fake.tick_reads;
        EXPECT_EQ(calibrate_timeout(st), c.expected);
        EXPECT_LE(fake.tick_reads - start, 2u * kMaxCalibrationPolls + 2u);
    }
}

}  // namespace
}  // namespace kora::test
