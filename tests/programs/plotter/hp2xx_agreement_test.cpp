// SPDX-License-Identifier: MIT
// The drawing of a plot agrees with hp2xx, an independent HP-GL reader, on the same file: the
// plots are what the driver sends for a host's requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "hp2xx.h"
#include "reader_support.h"

namespace kora::plotter {
namespace {

// hp2xx writes coordinates relative to the smallest of -x/-y and the drawing's own minimum;
// passing an origin below every coordinate keeps that shift known.
constexpr int kOriginX = -200000;
constexpr int kOriginY = -100000;

// Dots are left out of the comparison: hp2xx drops a zero-length PD at the current point and
// turns a "PD;" into a vector a fiftieth of a unit long.
std::vector<Segment> drop_dots(std::vector<Segment> v) {
    std::erase_if(v, [](const Segment& s) { return std::hypot(s.b.x - s.a.x, s.b.y - s.a.y) < 0.1; });
    return v;
}

// Drawn vectors as hp2xx reads the plot, in plotter units.
std::vector<Segment> hp2xx_strokes(const std::string& plot) {
    const test::Hp2xxReading r = test::hp2xx_read(plot, kOriginX, kOriginY);
    EXPECT_EQ(r.failure, "");
    std::vector<Segment> strokes;
    for (const test::Hp2xxVector& v : r.vectors) strokes.push_back({{v.x0, v.y0}, {v.x1, v.y1}, v.pen});
    return strokes;
}

class Hp2xxAgreement : public test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        KORA_NEED_HP2XX();
    }

    void expect_agreement(const std::string& name, const std::string& plot, double tolerance) {
        SCOPED_TRACE(name);
        const auto ours = drop_dots(read_hpgl(plot));
        const auto theirs = drop_dots(hp2xx_strokes(plot));
        ASSERT_GT(ours.size(), 10u);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            if (!near(ours[i], theirs[i], tolerance)) {
                ADD_FAILURE() << "stroke " << i << ": ours " << ours[i] << ", hp2xx " << theirs[i];
                return;
            }
        }
    }

    // What the driver sends the plotter for one plot of `requests` on `model`; `typed` answers
    // its questions, `clip` is the plotter's answer to the hard clip query.
    std::string driver_plot(int model, const std::vector<kora_request>& requests, const std::string& clip = "",
                            const std::string& typed = "") {
        reset(model);
        if (!clip.empty()) plotter_answers_clip(clip);
        begin(typed);
        for (const kora_request& r : requests) {
            st.request = r;
            dispatch_request(st);
        }
        request(KORA_END_PLOT);
        EXPECT_FALSE(st.output_stopped) << console();
        return tx();
    }
};

// Host requests as a drafting program sends them, coordinates in [lo, hi] as host words.
std::vector<kora_request> random_requests(std::mt19937& rng, int count, int lo_x, int hi_x, int lo_y, int hi_y) {
    std::vector<kora_request> out;
    std::uniform_int_distribution<int> kind(0, 19), xs(lo_x, hi_x), ys(lo_y, hi_y), small(-40, 40);
    std::uniform_int_distribution<int> pen(1, 8), speed(1, 38);
    auto word = [](int v) { return static_cast<uint16_t>(v); };
    int x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        const int k = kind(rng);
        if (k < 4) {
            x = xs(rng);
            y = ys(rng);
            out.push_back({KORA_MOVE, word(x), word(y), 0});
        } else if (k < 15) {
            // Mostly short strokes, as curves are drawn, with now and then a long one.
            if (k < 12) {
                x = std::clamp(x + small(rng), lo_x, hi_x);
                y = std::clamp(y + small(rng), lo_y, hi_y);
            } else {
                x = xs(rng);
                y = ys(rng);
            }
            out.push_back({KORA_DRAW, word(x), word(y), 0});
        } else if (k < 17) {
            out.push_back({KORA_PEN_UP, 0, 0, 0});
        } else if (k < 19) {
            out.push_back({KORA_SELECT_PEN, word(pen(rng)), 0, 0});
        } else {
            out.push_back({KORA_PEN_SPEED, word(speed(rng)), 0, 0});
        }
    }
    return out;
}

// The first frame of a LongPlot replay: hp2xx knows no frame advance.
std::string first_frame(const std::string& plot) { return plot.substr(0, plot.find("FR;")); }

TEST_F(Hp2xxAgreement, StandardFormPlots) {
    std::mt19937 rng(1);
    expect_agreement("standard", driver_plot(test::kModel7475, random_requests(rng, 4000, -23000, 23000, -17000, 17000)),
                     1e-6);
    expect_agreement("mixed-terminators", "PU0,0;PA100,0PD100,100PA200,100;PU;PA300,300;PD300,400;PD;PA500,500;" +
                                              driver_plot(test::kModel7475, random_requests(rng, 50, 0, 1000, 0, 1000)),
                     1e-6);
}

TEST_F(Hp2xxAgreement, EncodedPolylinePlots) {
    std::mt19937 rng(2);
    // Origin (17688, 10509): the host's 0,0 sits at the hard clip's lower left corner.
    expect_agreement("encoded",
                     driver_plot(test::kModelDraftProDxl, random_requests(rng, 4000, 0, 40000, 0, 30000),
                                 "-17688,-11109,17688,11109\r"),
                     1e-6);
    // Origin (0, 0): pairs over the whole host range, deltas of 65535 either way.
    expect_agreement("encoded-wide",
                     driver_plot(test::kModelDraftProDxl, random_requests(rng, 2000, 0, 65535, 0, 65535),
                                 "0,-600,35376,22218\r"),
                     1e-6);
}

TEST_F(Hp2xxAgreement, LongPlotReplayScaling) {
    std::mt19937 rng(3);
    const std::string roll_fed = "-23784,-17685,23784,17685\r";
    // hp2xx scales in single-precision floats: a few thousandths of a unit off at these sizes.
    // 100 inches at scale 2: whole plotter units per host unit along x, two along y.
    expect_agreement("replay-100in",
                     first_frame(driver_plot(test::kModelRollFed, random_requests(rng, 3000, 0, 50800, 0, 17085),
                                             roll_fed, "L\n100\n")),
                     0.05);
    // 130 inches at scale 3: 132080 units over W = 43 * 1016, a fractional factor.
    expect_agreement("replay-130in",
                     first_frame(driver_plot(test::kModelRollFed, random_requests(rng, 3000, 0, 43688, 0, 11390),
                                             roll_fed, "L\n130\n")),
                     0.05);
}

}  // namespace
}  // namespace kora::plotter
