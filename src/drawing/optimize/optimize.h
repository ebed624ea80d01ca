// SPDX-License-Identifier: MIT
// Least pen-up travel for a drawing: strokes whose ends meet within the tolerance are joined
// (one reversed where that helps), polylines simplified within it, repeated dots dropped, and
// the strokes ordered pen by pen, each pen's in order of first appearance, nearest free end
// first and then improved by 2-opt, by moving runs of up to three strokes (Or-opt) and by kicks
// (two neighbouring runs swapped, kept where the path comes out shorter), each pen towards the
// next pen's first stroke. Nothing drawn moves by more than the tolerance and every stroke stays
// on its pen. The work is bounded by the drawing's size, never by the clock, and the kicks
// follow a fixed sequence, so a drawing always comes out the same.
#pragma once
#include <cstddef>
#include <optional>

#include "drawing/strokes/drawing.h"

namespace kora::drawing {

struct OptimizeOptions {
    double tolerance = 2;         // plotter units (0.05 mm)
    Point start;                 // where the pen stands before the first stroke
    std::optional<Point> finish;  // where it goes after the last, when the caller knows
    bool join = true;
    bool simplify = true;
    bool improve = true;  // 2-opt, Or-opt and kicks after the nearest-neighbour order
    // The improvement's budget, in moves tried and stroke places changed (an end's neighbours
    // looked up count as 200): so much per stroke of a pen, and no more than `max_work` a pen
    // (twice over where a pen is improved again towards the next).
    size_t work_per_stroke = 3000;
    size_t max_work = 4'000'000;
};

struct OptimizeStats {
    size_t strokes_before = 0;
    size_t strokes_after = 0;
    double travel_before = 0;  // pen-up travel, plotter units, to the finish too when there is one
    double travel_after = 0;
};

OptimizeStats optimize(Drawing& drawing, const OptimizeOptions& options = {});

// Length of the pen-up moves from `start` through the strokes in their order, and on to `finish`.
double pen_up_travel(const Drawing& drawing, Point start = {}, std::optional<Point> finish = {});

}  // namespace kora::drawing
