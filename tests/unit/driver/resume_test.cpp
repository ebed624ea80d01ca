// SPDX-License-Identifier: MIT
// A port opened anew at the Communications prompt in the middle of a plot: the plotter there is
// set up again and the plot goes on from the last point sent, in a new instruction.
#include <gtest/gtest.h>

#include <string>

#include "driver/dispatch.h"
#include "driver_fixture.h"

namespace kora::test {
namespace {

const std::string kCommPrompt = "\n\rCommunications error.\n\rPress Return to retry or ESC to abort plot.\n\r";

class ResumeTest : public DriverTest {
protected:
    // Serves the queued requests; the request numbered `breaking` (from 0) finds the line dead
    // from its first byte and the user presses Return at the prompt. Returns what the line got
    // from that request on.
    std::string serve_breaking_at(size_t breaking, bool anew = true) {
        size_t n = 0;
        std::string before;
        fake.on_request = [&](FakePlatform& f, const kora_request&) {
            if (n++ != breaking) return;
            before = f.take_tx();
            f.ports[0].send_results.assign(6, false);
            f.ports[0].reopen_anew = anew;
            f.type("\r");
        };
        request_loop(st);
        return fake.take_tx();
    }
    void queue_drawing() {
        fake.queue(KORA_BEGIN_PLOT);
        fake.queue(KORA_SELECT_PEN, 3);
        fake.queue(KORA_PEN_SPEED, 10);
        fake.queue(KORA_LINE_TYPE, 2);
        fake.queue(KORA_MOVE, 100, 100);
        fake.queue(KORA_DRAW, 200, 200);
        fake.queue(KORA_DRAW, 300, 300);  // request 6
        fake.queue(KORA_DRAW, 400, 300);
    }
};

TEST_F(ResumeTest, APlotterOpenedAnewIsSetUpAndTheRequestGoesOutAgainFromTheLastPoint) {
    struct Case {
        const char* name;
        int model;
        std::string after_break;
    };
    // Model 9's origin from "OH;" -17688,-11109: (17688, 10509); 100 units encode as "Ge", 0 as "_".
    // The pen was down before the break and is up after it: the draw is a PD, or a pair drawn.
    const Case cases[] = {
        {"standard", kModel7475, std::string(kInitTexts) + "SP3;VS,10;LT2,1.;PU200,200;PD300,300PA400,300"},
        {"encoded", kModelDraftProDxl,
         std::string(kInitTexts) + "SP3;VS,10;LT2,1.;PU-17488,-10309;PE7GeGeGe_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.model);
        plotter_answers_clip("-17688,-11109,17688,11109\r");
        queue_drawing();
        EXPECT_EQ(serve_breaking_at(6), c.after_break);
        EXPECT_EQ(fake.ports[0].reopened_after.size(), 1u);
        EXPECT_FALSE(st.plotter_reopened);
        EXPECT_FALSE(st.output_stopped);
        EXPECT_EQ(fake.replies.size(), 8u);
    }
}

TEST_F(ResumeTest, TheSameLineKeptGoesOnWithTheTextAsBefore) {
    queue_drawing();
    EXPECT_EQ(serve_breaking_at(6, false), "PA300,300PA400,300");
}

// The page of a plot whose end was cut off is still parked and advanced, once on the new plotter.
TEST_F(ResumeTest, AnEndCutOffGoesOutAgainOnTheNewPlotter) {
    reset(kModel7550);
    fake.queue(KORA_BEGIN_PLOT);
    fake.queue(KORA_MOVE, 100, 100);
    fake.queue(KORA_DRAW, 200, 200);
    fake.queue(KORA_END_PLOT);
    EXPECT_EQ(serve_breaking_at(3), std::string(kInitTexts) + "PU200,200;;PU0,0SP0;;ECPG;");
}

TEST_F(ResumeTest, ABeginCutOffStartsThePlotOnTheNewPlotter) {
    fake.queue(KORA_BEGIN_PLOT);
    fake.queue(KORA_DRAW, 50, 60);
    EXPECT_EQ(serve_breaking_at(0), std::string(kInitTexts) + "PU0,0;PD50,60");
}

TEST_F(ResumeTest, EscAtThePromptStopsThePlotWithoutASetUp) {
    queue_drawing();
    fake.on_request = [&](FakePlatform& f, const kora_request& r) {
        if (r.code != KORA_DRAW || r.x != 300) return;
        f.take_tx();
        f.ports[0].send_results.assign(6, false);
        f.ports[0].reopen_anew = true;
        f.type("\x1b");
    };
    request_loop(st);
    EXPECT_EQ(fake.take_tx(), "");
    EXPECT_TRUE(st.output_stopped);
    EXPECT_TRUE(fake.ports[0].reopened_after.empty());
}

}  // namespace
}  // namespace kora::test
