// SPDX-License-Identifier: MIT
#include "plot_run.h"

#include <gtest/gtest.h>

#include "driver_fixture.h"

namespace kora::printer {
namespace {

using test::DriverTest;

std::vector<kora_request> square() {
    return {{KORA_BEGIN_PLOT, 0, 0, 0}, {KORA_SELECT_PEN, 1, 0, 0}, {KORA_MOVE, 100, 100, 0},
            {KORA_DRAW, 900, 100, 0},   {KORA_DRAW, 900, 900, 0},   {KORA_DRAW, 100, 900, 0},
            {KORA_END_PLOT, 0, 0, 0}};
}

class PlotRunTest : public DriverTest {};

TEST_F(PlotRunTest, APlotGoesOutAsTheResidentDriverSendsIt) {
    // The same requests served by the resident loop: what the printer sends is the driver's.
    for (const kora_request& r : square()) fake.queue(r.code, r.x, r.y, r.spare);
    while (st.sys->host_exchange(st.vector, st.request)) serve_request(st);
    const std::string resident = fake.take_tx();

    reset();
    size_t last = 0;
    PlotHooks hooks;
    hooks.served = [&](size_t done) { last = done; };
    EXPECT_EQ(run_plot(st, square(), hooks), PlotEnd::Finished);
    EXPECT_EQ(last, square().size());
    EXPECT_EQ(fake.take_tx(), resident);
    EXPECT_NE(resident.find("PD900,100"), std::string::npos);
}

TEST_F(PlotRunTest, CancelAbortsAtTheNextRequestWithThePenLifted) {
    size_t served = 0;
    PlotHooks hooks;
    hooks.served = [&](size_t done) { served = done; };
    hooks.canceled = [&] { return served >= 4; };  // after the first draw
    EXPECT_EQ(run_plot(st, square(), hooks), PlotEnd::Canceled);
    const std::string tx = fake.take_tx();
    EXPECT_NE(tx.find("PD900,100"), std::string::npos);
    EXPECT_EQ(tx.find("900,900"), std::string::npos) << "nothing after the cancel is drawn";
    EXPECT_EQ(tx.substr(tx.size() - 10), ";PU0,0SP0;") << "the abort parks the pen";
    EXPECT_NE(fake.console_out.find("Plot aborted."), std::string::npos);
}

TEST_F(PlotRunTest, ThePlotStopsWhenTheDriverGivesUpAtAPrompt) {
    // A line that never takes a byte: the driver's retries run out, it prompts, ESC answers.
    fake.ports[0].send_results.assign(200, false);
    fake.answers.assign(1, '\x1b');  // not = "...": a false -Wrestrict of GCC 12 at -O3
    size_t served = 0;
    PlotHooks hooks;
    hooks.served = [&](size_t done) { served = done; };
    EXPECT_EQ(run_plot(st, square(), hooks), PlotEnd::Stopped);
    EXPECT_EQ(served, 1u) << "the begin plot that met the dead line is the last one served";
    EXPECT_NE(fake.console_out.find("Communications error."), std::string::npos);
    EXPECT_TRUE(st.functions_canceled);
}

TEST(ProgressPaceTest, TheTextChangesAtMostOncePerPeriodAndOnlyForANewShare) {
    using std::chrono::milliseconds;
    ProgressPace pace(milliseconds(1000));
    const ProgressPace::Clock::time_point t0{};
    struct Step {
        int percent;
        int at_ms;
        bool due;
    };
    const Step steps[] = {
        {0, 0, true},       // the first share is shown at once
        {0, 5, false},      // the same share again
        {1, 10, false},     // a new share within the period waits
        {7, 999, false},    // ...until the period is over
        {7, 1000, true},    // the share of that time, not the one that came first
        {7, 2500, false},   // nothing new: nothing set, however long it has been
        {8, 2500, true},    // a new share after a long wait goes at once
        {100, 2600, false}, // the last share is not forced out: the job's end says it is done
    };
    for (const Step& s : steps) {
        EXPECT_EQ(pace.due(s.percent, t0 + milliseconds(s.at_ms)), s.due) << s.percent << " % at " << s.at_ms << " ms";
    }
}

}  // namespace
}  // namespace kora::printer
