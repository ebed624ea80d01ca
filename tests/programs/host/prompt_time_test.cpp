// SPDX-License-Identifier: MIT
// The driver's time at the terminal inside a request, from looks at who holds the terminal.
#include "prompt_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace kora::host {
namespace {

using namespace std::chrono_literals;
using Clock = PromptTime::Clock;

TEST(PromptTime, CountsTheLooksThatFoundTheTerminalTaken) {
    struct Look {
        Clock::duration at;
        bool ours;
    };
    struct Case {
        const char* what;
        bool sent_ours;
        std::vector<Look> looks;
        Clock::duration away;
    };
    // A look that finds the terminal taken counts the time since the look before it, or since
    // sending: 100 ms twice gives 200 ms. In the last row that gap is 9.9 s, but the count is held
    // to two looks of 100 ms.
    const std::vector<Case> cases = {
        {"the driver asked for two looks", true, {{100ms, false}, {200ms, false}, {300ms, true}}, 200ms},
        {"kora-host runs in the background: never its terminal", false, {{100ms, false}, {200ms, false}}, 0ms},
        {"a look after kora-host was stopped counts two looks at most", true, {{100ms, true}, {10s, false}}, 200ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PromptTime t(-1, false);
        // Times are passed in rather than read from a clock, so the test needs no waiting.
        const Clock::time_point t0 = Clock::time_point{} + 1h;
        t.sent(t0, c.sent_ours);
        for (const Look& l : c.looks) t.look(t0 + l.at, l.ours);
        EXPECT_EQ(t.answered(), c.away);
        // The earlier answered() closed the request and cleared its total.
        t.look(t0 + 20s, false);
        EXPECT_EQ(t.answered(), 0ms) << "nothing counts between requests";
    }
}

}  // namespace
}  // namespace kora::host
