// SPDX-License-Identifier: MIT
// The progress line: its text, how often it is redrawn, and that it is never drawn when off.
#include "progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kora::host {
namespace {

using namespace std::chrono_literals;

std::string written(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
}

TEST(Progress, LineText) {
    EXPECT_EQ(Progress::line(0, 10, 0, 0), "kora-host: 0 of 10 requests, 0:00");
    EXPECT_EQ(Progress::line(1, 10, 5, 0), "kora-host: 1 of 10 requests, 0:05") << "no rate from one answer";
    EXPECT_EQ(Progress::line(25, 100, 30, 24), "kora-host: 25 of 100 requests, 0:30, 1:15 left");
    EXPECT_EQ(Progress::line(2, 4, 4000, 3600), "kora-host: 2 of 4 requests, 1:06:40, 2:00:00 left");
    EXPECT_EQ(Progress::line(100, 100, 61, 60), "kora-host: 100 of 100 requests, 1:01");
}

TEST(Progress, TimeLeftFollowsTheEstimateAtThePaceSeen) {
    // Estimated: the first answers come from the buffer at once, then one a long line each,
    // then the pen works off what the buffer holds.
    const std::vector<double> after = {0, 0.1, 10, 20, 21};
    EXPECT_EQ(Progress::line(3, 5, 20, 20, after, 61), "kora-host: 3 of 5 requests, 0:20, 1:42 left")
        << "20 s for the estimate's 10: (61 - 10) at twice its pace";
    EXPECT_EQ(Progress::line(2, 5, 5, 5, after, 61), "kora-host: 2 of 5 requests, 0:05, 0:15 left")
        << "no estimated time gone yet: by the count of requests";
    EXPECT_EQ(Progress::line(3, 5, 20, 20, {0, 1}, 61), "kora-host: 3 of 5 requests, 0:20, 0:20 left")
        << "an estimate of another plot is not used";
}

TEST(Progress, TimeLeftLeavesOutTheWaitForTheFirstAnswer) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const auto t0 = Progress::Clock::time_point{} + 1h;
    Progress p(f, 12, true, t0);
    p.step(1, t0 + 60s);  // the user answered the driver's questions for a minute
    p.step(2, t0 + 61s);
    p.finish(t0 + 62s);
    EXPECT_EQ(written(f),
              "\rkora-host: 1 of 12 requests, 1:00\x1b[K"
              "\rkora-host: 2 of 12 requests, 1:01, 0:10 left\x1b[K"
              "\rkora-host: 2 of 12 requests, 1:02, 0:20 left\x1b[K\n");
    std::fclose(f);
}

TEST(Progress, TimeAwayIsLeftOutOfTheTimeGoneAndThePace) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const auto t0 = Progress::Clock::time_point{} + 1h;
    Progress p(f, 4, true, t0);
    p.step(1, t0 + 1s);
    p.leave_out(30s);  // stopped at the shell, or the driver asking
    p.step(2, t0 + 33s);
    EXPECT_EQ(written(f),
              "\rkora-host: 1 of 4 requests, 0:01\x1b[K"
              "\rkora-host: 2 of 4 requests, 0:03, 0:04 left\x1b[K");
    std::fclose(f);
}

TEST(Progress, RedrawnAtMostFiveTimesASecondAndEndedOnce) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const auto t0 = Progress::Clock::time_point{} + 1h;
    Progress p(f, 4, true, t0);
    p.step(1, t0 + 10ms);
    p.step(2, t0 + 100ms);  // too soon: not drawn
    p.step(3, t0 + 300ms);
    p.step(4, t0 + 350ms);
    p.finish(t0 + 2s);
    p.finish(t0 + 3s);  // once ended (before an error message, say), it stays ended
    p.step(4, t0 + 4s);
    EXPECT_EQ(written(f),
              "\rkora-host: 1 of 4 requests, 0:00\x1b[K"
              "\rkora-host: 3 of 4 requests, 0:00, 0:00 left\x1b[K"
              "\rkora-host: 4 of 4 requests, 0:02\x1b[K\n");
    std::fclose(f);
}

TEST(Progress, NothingWhenNotShown) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Progress p(f, 2, false);
    p.step(1);
    p.step(2);
    p.finish();
    EXPECT_EQ(written(f), "");
    std::fclose(f);
}

}  // namespace
}  // namespace kora::host
