// SPDX-License-Identifier: MIT
// The estimate: the driver's own bytes for a plot, set-up and closing included, reckoned by
// the plotter models' mechanics, which must be the models the driver knows.
#include "estimate/estimate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/models.h"
#include "drawing/motion/mechanics.h"
#include "drawing/motion/motion.h"

namespace kora::estimate {
namespace {

std::vector<kora_request> square(uint16_t side) {
    return {{KORA_BEGIN_PLOT, 0, 0, 0},    {KORA_SELECT_PEN, 1, 0, 0}, {KORA_MOVE, 100, 100, 0},
            {KORA_DRAW, side, 100, 0},     {KORA_DRAW, side, side, 0}, {KORA_DRAW, 100, side, 0},
            {KORA_DRAW, 100, 100, 0},      {KORA_PEN_UP, 0, 0, 0},     {KORA_END_PLOT, 0, 0, 0}};
}

TEST(Estimate, TheMechanicsAreOfTheModelsTheDriverKnows) {
    for (int model = 1; model <= kModelCount; ++model) {
        SCOPED_TRACE(model);
        const PlotterModel& row = kModelTable[model - 1];
        const motion::Mechanics& m = motion::mechanics_of(model);
        EXPECT_EQ(std::floor(m.max_speed), row.max_speed) << "VS accepts up to the top speed";
        EXPECT_NEAR(m.units_per_mm * 25.4, row.units_x, 1e-9);
        EXPECT_LE(m.default_speed, m.max_speed);
    }
}

TEST(Estimate, TheDriversOwnBytesSetUpAndClosingIncluded) {
    std::vector<size_t> marks;
    const std::string sent = driver_output(square(4100), 1, &marks);
    EXPECT_EQ(sent.rfind("\x1b.I81;;17:\x1b.N;19:IN;SC;VS;PU0,0;", 0), 0u) << sent;
    EXPECT_NE(sent.find("PD4100,100"), std::string::npos) << sent;
    EXPECT_NE(sent.find("PU0,0SP0;"), std::string::npos) << "the driver parks the pen: " << sent;
    ASSERT_EQ(marks.size(), square(4100).size());
    EXPECT_EQ(marks.back(), sent.size());
    EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));

    // A model that asks for its hard clip gets the model's area centred, and draws from there.
    const std::string encoded = driver_output(square(4100), 9, nullptr);
    EXPECT_NE(encoded.find("OH;PU-17688,-10509;PE7<"), std::string::npos) << encoded;
}

TEST(Estimate, LengthsPensAndTimeOfASquare) {
    const Estimate e = estimate_plot(square(4100), 1);
    const double side_mm = 4000 / (1021 / 25.4);
    EXPECT_EQ(e.strokes, 1u);
    EXPECT_NEAR(e.pen_down_mm, 4 * side_mm, 1e-6);
    // To the first corner and back home.
    EXPECT_NEAR(e.pen_up_mm, 2 * std::hypot(100, 100) / (1021 / 25.4), 1e-6);
    EXPECT_EQ(e.pen_changes, 1u);
    EXPECT_EQ(e.bytes, driver_output(square(4100), 1, nullptr).size());
    const motion::Mechanics& m = motion::mechanics_of(1);
    const double corners = 4 * motion::Motion::segment_seconds(side_mm, 0, 0, m.max_speed * 10, m.acceleration * 9806.65);
    EXPECT_GT(e.seconds, corners + m.change_seconds) << "four sides that stop at right angles, a pen taken and put back";
    EXPECT_LT(e.seconds, corners + m.change_seconds + 1.0);
    ASSERT_EQ(e.after.size(), square(4100).size());
    EXPECT_LE(e.after.back(), e.seconds);
    // The bigger square takes longer; the same requests the same time.
    EXPECT_GT(estimate_plot(square(8100), 1).seconds, e.seconds + 0.5);
    EXPECT_EQ(estimate_plot(square(4100), 1).seconds, e.seconds);
}

}  // namespace
}  // namespace kora::estimate
