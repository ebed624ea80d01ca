// SPDX-License-Identifier: MIT
// The optimiser's steps, each on the strokes of one pen.
#pragma once
#include <cmath>
#include <optional>
#include <vector>

#include "optimize.h"

namespace kora::drawing::detail {

// Not std::hypot: the improvement measures millions of links, and plotter coordinates are far
// from where the plain form overflows.
inline double distance(Point a, Point b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

class EndIndex;

// Dashed and dotted lines keep their direction and vertices: their pattern runs along them.
inline bool reshapable(const Stroke& s) { return s.style.solid; }

// Consecutive repeated and non-finite points removed; a stroke with no length left is a dot
// (one point).
void clean(std::vector<Stroke>& strokes);

// Dots already drawn by another stroke of the pen, within the tolerance, dropped. After the
// lines are simplified, so that what covers a dot is what will be drawn.
void drop_covered_dots(std::vector<Stroke>& strokes, double tolerance);

// Douglas-Peucker within the tolerance, solid strokes only.
void simplify(std::vector<Stroke>& strokes, double tolerance);

// Strokes whose ends meet within the tolerance become one, the gap drawn. `index` holds the
// strokes' ends (order_ends) and is told their new ids; the ends inside a chain are gone.
void join(std::vector<Stroke>& strokes, double tolerance, EndIndex& index);

// Nearest free end first from `start` (or the strokes as they are, unless `from_nearest`),
// solid strokes reversed where that is nearer; then, with `work` units, 2-opt, moves of up to
// three strokes and kicks, the path ending at `finish` when the pen goes there next. `index`
// holds the strokes' ends. Returns where the pen ends.
Point order(std::vector<Stroke>& strokes, Point start, std::optional<Point> finish, size_t work, const EndIndex& index,
            bool from_nearest = true);

}  // namespace kora::drawing::detail
