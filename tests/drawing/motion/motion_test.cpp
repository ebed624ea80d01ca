// SPDX-License-Identifier: MIT
// The motion model on small moves whose times follow from speed and acceleration by hand, and
// plots in simulated time limited by the line or by the pen.
#include "drawing/motion/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drawing/motion/line_model.h"

namespace kora::motion {
namespace {

const Mechanics& k7475 = mechanics_of(1);
const double kA = 2 * 9806.65;                 // 7475: 2 g in mm/s^2
const double kV = 381;                         // 38.1 cm/s
const double kMm = 1021 / 25.4;                // plotter units a millimetre

hpgl::Point mm(double x, double y) { return {x * kMm, y * kMm}; }

TEST(Motion, OneVectorFromStopToStop) {
    struct Case {
        const char* name;
        double mm, v_max, expected;
    };
    const Case cases[] = {
        {"long enough to cruise: L/v + v/a", 100, kV, 100 / kV + kV / kA},
        {"too short to reach the top speed: 2 sqrt(L/a)", 1, kV, 2 * std::sqrt(1 / kA)},
        {"exactly long enough: 2 v/a", kV * kV / kA, kV, 2 * kV / kA},
        {"slower pen: L/v + v/a", 50, 100, 50 / 100.0 + 100 / kA},
        {"nothing to cover", 0, kV, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Motion::segment_seconds(c.mm, 0, 0, c.v_max, kA), c.expected, 1e-9);
    }
    // Entering at speed leaves out the ramp up.
    EXPECT_NEAR(Motion::segment_seconds(100, kV, 0, kV, kA), 100 / kV + kV / (2 * kA), 1e-9);
}

// A plot's mechanism time for the moves `plot` makes on a fresh 7475.
template <class Plot>
double seconds_of(Plot plot) {
    Motion m(k7475);
    plot(m);
    m.finish();
    return m.busy_until();
}

TEST(Motion, LinesCornersAndPens) {
    const double line = Motion::segment_seconds(100, 0, 0, kV, kA);
    const double drop = k7475.drop_seconds, lift = k7475.lift_seconds, change = k7475.change_seconds;

    EXPECT_NEAR(seconds_of([](Motion& m) { m.draw_to(mm(100, 0)); }), drop + line, 1e-9);
    // Pen up goes at the top speed whatever VS says; pen down at VS.
    EXPECT_NEAR(seconds_of([](Motion& m) {
                    m.pen_speed(10);
                    m.move_to(mm(100, 0));
                }),
                line, 1e-9);
    EXPECT_NEAR(seconds_of([](Motion& m) {
                    m.pen_speed(10);
                    m.draw_to(mm(50, 0));
                }),
                drop + 50 / 100.0 + 100 / kA, 1e-9);
    // A line cut into a hundred pieces is planned through: as fast as the line in one.
    EXPECT_NEAR(seconds_of([](Motion& m) {
                    for (int i = 1; i <= 100; ++i) m.draw_to(mm(i, 0));
                }),
                drop + line, 1e-9);
    // A reversal stops; a right angle slows; straight on does not.
    const double reversal = seconds_of([](Motion& m) {
        m.draw_to(mm(50, 0));
        m.draw_to(mm(0, 0));
    });
    EXPECT_NEAR(reversal, drop + 2 * Motion::segment_seconds(50, 0, 0, kV, kA), 1e-9);
    const double corner = seconds_of([](Motion& m) {
        m.draw_to(mm(50, 0));
        m.draw_to(mm(50, 50));
    });
    EXPECT_GT(corner, drop + line + 1e-3);
    EXPECT_LT(corner, reversal - 1e-3);
    // A lift, a move and a drop between two lines.
    EXPECT_NEAR(seconds_of([](Motion& m) {
                    m.draw_to(mm(100, 0));
                    m.move_to(mm(200, 0));
                    m.draw_to(mm(300, 0));
                }),
                2 * drop + lift + 3 * line, 1e-9);
    // Taking the first pen is half a change, swapping a whole one, the same pen nothing.
    Motion pens(k7475);
    pens.select_pen(1);
    pens.select_pen(1);
    pens.select_pen(2);
    pens.select_pen(0);
    EXPECT_NEAR(pens.busy_until(), 2 * change, 1e-9);
    EXPECT_EQ(pens.stats().pen_changes, 2u);
}

TEST(Motion, LengthsAndWaits) {
    Motion m(k7475);
    m.draw_to(mm(30, 40));
    m.move_to(mm(30, 0));
    m.finish();
    EXPECT_NEAR(m.stats().pen_down_mm, 50, 1e-9);
    EXPECT_NEAR(m.stats().pen_up_mm, 40, 1e-9);
    // Motion planned while the caller's clock is past the last one starts then.
    const double done = m.busy_until();
    m.at(done + 10);
    m.draw_to(mm(30, 100));
    m.finish();
    EXPECT_NEAR(m.busy_until(), done + 10 + k7475.drop_seconds + Motion::segment_seconds(100, 0, 0, kV, kA), 1e-9);
}

TEST(LineModel, TheLineOrThePenSetsThePace) {
    // Nothing to draw: the bytes' time on the line.
    {
        Motion m(k7475);
        hpgl::Interpreter in(m);
        const std::string nothing(960, ';');
        const PlotTime t = play_in_time(nothing, LineSetup{}, reader_of(in), m, std::vector<size_t>{0, 480, 960});
        EXPECT_NEAR(t.seconds, 1.0, 1e-9);
        ASSERT_EQ(t.marks.size(), 3u);
        EXPECT_NEAR(t.marks[1], 0.5, 1e-9);
        EXPECT_NEAR(t.marks[2], 1.0, 1e-9);
    }
    // Long lines: the pen's time, with the line ahead of it by the buffer.
    {
        std::string plot = "PD";
        for (int i = 0; i < 200; ++i) plot += i % 2 ? "0,0," : "4000,0,";  // 100 mm there and back
        plot += "0,0;";
        Motion m(k7475);
        hpgl::Interpreter in(m);
        const PlotTime t = play_in_time(plot, LineSetup{}, reader_of(in), m, std::vector<size_t>{plot.size()});
        const double pen = k7475.drop_seconds + 200 * Motion::segment_seconds(4000 / kMm, 0, 0, kV, kA);
        // The pen starts once the first draw has arrived, and no later than the vectors it
        // plans ahead.
        EXPECT_GE(t.seconds, pen + 9 / 960.0);
        EXPECT_LE(t.seconds, pen + 60 / 960.0);
        // The buffer takes all but what it holds of the plot long before the pen is done.
        EXPECT_NEAR(t.line_seconds, t.marks[0], 1e-12);
        EXPECT_LT(t.line_seconds, t.seconds - pen / 2);
    }
}

}  // namespace
}  // namespace kora::motion
