// SPDX-License-Identifier: MIT
// The optimiser on small drawings whose best form is known, and on random ones: what is drawn
// stays within the tolerance both ways, on the same pen, and the pen travels less.
#include "drawing/optimize/optimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "coverage.h"

namespace kora::drawing {
namespace {

// Runs optimize on drawings built in memory and checks both what is still drawn and how far the
// pen travels while lifted. The builders below make strokes, a test copies the drawing where it
// needs the input later, and optimize rewrites the copy in place. The hand-made cases compare
// travel with exact figures, while the random ones compare ink in both directions and a second run
// with the first. kTolerance ties the two halves together: it is what options() allows the
// optimiser and what expect_same_drawing then accepts.
constexpr double kTolerance = 2;

// Speed and style keep their defaults, so two strokes made here differ in kind only by pen, which
// is what decides whether they may be joined.
Stroke line(std::vector<Point> points, int pen = 1) {
    Stroke s;
    s.pen = pen;
    s.points = std::move(points);
    return s;
}

Stroke dashed(std::vector<Point> points) {
    Stroke s = line(std::move(points));
    s.style.solid = false;
    s.style.pattern = 2;
    return s;
}

// The default has to stay equal to the tolerance in expect_same_drawing; a larger one would let
// the optimiser move lines further than that check accepts.
OptimizeOptions options(double tolerance = kTolerance) {
    OptimizeOptions o;
    o.tolerance = tolerance;
    return o;
}

// The plain nearest-neighbour order: nothing joined, simplified or improved.
OptimizeOptions greedy_only() {
    OptimizeOptions o;
    o.join = o.simplify = o.improve = false;
    return o;
}

// Both directions are needed. The first finds ink that went missing, the second finds ink that was
// added, such as a join across a wide gap. A join over a gap of 1.5 passes, since its middle is
// only 0.75 from an old end. The dereferences are reached only when the expectation fails, and
// then the optional holds a value.
void expect_same_drawing(const Drawing& in, const Drawing& out) {
    const auto lost = test::uncovered(in, out, kTolerance);
    EXPECT_FALSE(lost) << "not drawn any more: " << *lost;
    const auto added = test::uncovered(out, in, kTolerance);
    EXPECT_FALSE(added) << "drawn where nothing was: " << *added;
}

TEST(Optimize, SmallDrawings) {
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        size_t strokes_after;
        double travel_after;  // from the origin
    };
    const Stroke far_dot = line({{900, 900}});
    // Travel is summed by hand from 0,0. In "nearest first" the pen goes 10 to the near end of the
    // second stroke, 100 from 300 to 400, and 400 from 600 to 1000. In "a dot by a vertex" the dot
    // at 1,0 is 1 from the vertex 1,-1, but once that vertex is gone the nearest ink is at -1,-1,
    // sqrt(5) or about 2.24 away and past the tolerance of 2, so the dot must survive.
    const Case cases[] = {
        {"end to end: joined", {line({{0, 0}, {100, 0}}), line({{100, 0}, {100, 100}})}, 1, 0},
        {"end to end, the second backwards: joined, one reversed",
         {line({{0, 0}, {100, 0}}), line({{100, 100}, {100, 0}})}, 1, 0},
        {"ends within the tolerance: joined across the gap",
         {line({{0, 0}, {100, 0}}), line({{101.5, 0}, {200, 0}})}, 1, 0},
        {"ends past the tolerance: apart", {line({{0, 0}, {100, 0}}), line({{103, 0}, {200, 0}})}, 2, 3},
        {"a chain given out of order comes together",
         {line({{200, 0}, {300, 0}}), line({{0, 0}, {100, 0}}), line({{100, 0}, {200, 0}})}, 1, 0},
        {"other pens never join", {line({{0, 0}, {100, 0}}, 1), line({{100, 0}, {200, 0}}, 2)}, 2, 0},
        {"dashed lines neither join, reverse nor lose a vertex",
         {dashed({{0, 0}, {50, 0.5}, {100, 0}}), dashed({{200, 0}, {100, 0}})}, 2, 100},
        {"nearest first, reversing where nearer",
         {line({{1000, 0}, {1100, 0}}), line({{300, 0}, {10, 0}}), line({{600, 0}, {400, 0}})}, 3, 10 + 100 + 400},
        {"a point within the tolerance of the line simplified away",
         {line({{0, 0}, {50, 1.5}, {100, 0}}), line({{100, 50}, {100, 60}})}, 2, 50},
        {"a zero-length stroke on a line dropped; repeated points removed",
         {line({{0, 0}, {100, 0}, {100, 0}}), line({{50, 1}, {50, 1}})}, 1, 0},
        {"a dot by a vertex that simplification takes away stays",
         {line({{-96, -96}, {1, -1}, {-1, -1}}), line({{1, 0}})}, 2, 1 + std::sqrt(5.0)},
        {"a dot by itself stays a dot, repeated dots once", {line({{0, 0}, {10, 0}}), far_dot, far_dot}, 2,
         std::hypot(890.0, 900.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing in{c.strokes, {}};
        Drawing out = in;
        const OptimizeStats stats = optimize(out, options());
        EXPECT_EQ(out.strokes.size(), c.strokes_after);
        EXPECT_EQ(stats.strokes_after, c.strokes_after);
        // Travel is measured afresh from the strokes and also read from the returned stats, so the
        // figures reported cannot drift from the drawing produced.
        EXPECT_NEAR(pen_up_travel(out), c.travel_after, 1e-9);
        EXPECT_NEAR(stats.travel_after, c.travel_after, 1e-9);
        expect_same_drawing(in, out);
    }
}

TEST(Optimize, PensInOrderOfFirstAppearanceEachPickedUpOnce) {
    // Pens 3 and 1 alternate in the input, so grouping must bring each pen's strokes together
    // while keeping 3 before 1 before 2. Strokes of one pen lie 10 apart and have to remain
    // separate for the five entries expected below.
    Drawing d{{line({{0, 0}, {10, 0}}, 3), line({{500, 0}, {510, 0}}, 1), line({{20, 0}, {30, 0}}, 3),
               line({{520, 0}, {530, 0}}, 1), line({{40, 0}, {50, 0}}, 2)},
              {}};
    optimize(d);
    std::vector<int> pens;
    for (const Stroke& s : d.strokes) pens.push_back(s.pen);
    EXPECT_EQ(pens, (std::vector<int>{3, 3, 1, 1, 2}));
}

// Where the pen goes after a pen's strokes, the next pen's first stroke or the finish, is part of
// the path: two upright lines at x 0 and 10 are best drawn both upwards when what follows is above.
TEST(Optimize, PathLeadsToWhatComesNext) {
    const double diagonal = std::hypot(10.0, 100.0);
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        std::optional<Point> finish;
        double travel;  // from the origin, to the finish when there is one
    };
    // Up, then down costs a hop of 10 but ends at 10,0, leaving 1000 to the finish: 1010. Both
    // upwards costs the diagonal, about 100.5, plus 900: 1000.5. With the second pen waiting at
    // 10,200 the same choice is 210 against about 200.5. An optimiser that looked only at the hop
    // between the two lines would choose wrongly in both.
    const Case cases[] = {
        {"towards the finish",
         {line({{0, 0}, {0, 100}}), line({{10, 0}, {10, 100}})}, Point{10, 1000}, diagonal + 900},
        {"towards the next pen's first stroke",
         {line({{0, 0}, {0, 100}}), line({{10, 0}, {10, 100}}), line({{10, 200}, {10, 300}}, 2)}, std::nullopt,
         diagonal + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d{c.strokes, {}};
        OptimizeOptions o = options();
        o.finish = c.finish;
        const OptimizeStats stats = optimize(d, o);
        EXPECT_NEAR(stats.travel_after, c.travel, 1e-9);
        // The finish is passed here too, because the last leg counts in the expected travel; the
        // empty braces start the pen at the origin.
        EXPECT_NEAR(pen_up_travel(d, {}, c.finish), c.travel, 1e-9);
    }
}

// Random drawings with the cases that matter mixed in: ends that meet or nearly meet, dots,
// repeated strokes, dashes, several pens and speeds.
Drawing random_drawing(std::mt19937& rng, size_t strokes, double size) {
    std::uniform_real_distribution<double> coord(0, size);
    std::uniform_int_distribution<int> kind(0, 9), count(1, 6), pen(1, 3);
    Drawing d;
    for (size_t i = 0; i < strokes; ++i) {
        Stroke s;
        s.pen = pen(rng);
        s.speed = kind(rng) == 0 ? 10 : 0;
        // One draw picks the special case: 1 dashed, 2 a dot, 3 repeated points, 4 the stroke
        // twice, 6 to 9 a start at an earlier stroke's end. The remaining values give a plain
        // stroke.
        const int k = kind(rng);
        if (k == 1) s.style = LineStyle{false, 1, 4.0, 100};
        // Braces evaluate their items left to right, so x takes the first random number and y the
        // second, and a seed gives the same order of draws everywhere.
        Point p{coord(rng), coord(rng)};
        // The test for an empty drawing also guards the remainder below, which would otherwise
        // divide by zero on the first stroke.
        if (k >= 6 && !d.strokes.empty()) {
            // Starts at, or within the tolerance of, an end already drawn.
            const Stroke& o = d.strokes[rng() % d.strokes.size()];
            p = k % 2 ? o.points.back() : o.points.front();
            // 1.5 is inside the tolerance of 2, so this end nearly meets the other and may be
            // joined across the gap.
            if (k == 8) p.x += 1.5;
        }
        s.points.push_back(p);
        const int n = k == 2 ? 1 : count(rng);
        for (int j = 1; j < n; ++j) {
            if (k == 3) s.points.push_back(s.points.back());  // no length
            else s.points.push_back({coord(rng), coord(rng)});
        }
        d.strokes.push_back(s);
        if (k == 4) d.strokes.push_back(s);  // drawn twice
    }
    return d;
}

TEST(Optimize, RandomDrawingsKeepWhatIsDrawn) {
    std::mt19937 rng(21);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // The stroke count runs from 5 to 24 and then repeats; duplicated strokes come on top of
        // it.
        const Drawing in = random_drawing(rng, 5 + round % 20, 300);
        Drawing out = in;
        optimize(out, options());
        expect_same_drawing(in, out);
        Drawing again = in;
        optimize(again, options());
        // Sizes must agree before the loop, which indexes both drawings by the length of one.
        ASSERT_EQ(again.strokes.size(), out.strokes.size()) << "the same drawing, the same plot";
        for (size_t i = 0; i < out.strokes.size(); ++i) EXPECT_EQ(again.strokes[i].points, out.strokes[i].points);
    }
}

TEST(Optimize, ImprovementShortensNearestNeighbourTravel) {
    std::mt19937 rng(300);
    std::uniform_real_distribution<double> coord(0, 10000);
    Drawing lines;
    for (int i = 0; i < 3000; ++i) lines.strokes.push_back(line({{coord(rng), coord(rng)}, {coord(rng), coord(rng)}}));
    Drawing greedy = lines, improved = lines;
    optimize(greedy, greedy_only());
    const OptimizeStats s = optimize(improved);
    EXPECT_EQ(s.strokes_after, 3000u);
    // Random lines have no known best order, so the bounds are ratios: nearest neighbour must need
    // under a fifth of the travel in the given order, and the improved plot at least 5 percent
    // less than that.
    EXPECT_LT(pen_up_travel(greedy), 0.2 * pen_up_travel(lines));
    EXPECT_LT(pen_up_travel(improved), 0.95 * pen_up_travel(greedy));
}

}  // namespace
}  // namespace kora::drawing
