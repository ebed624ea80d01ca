// SPDX-License-Identifier: MIT
// The optimiser's steps, each on the strokes of one pen.
#pragma once
#include <cmath>
#include <vector>

#include "optimize.h"

namespace kora::drawing::detail {

inline double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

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

// Strokes whose ends meet within the tolerance become one, the gap drawn.
void join(std::vector<Stroke>& strokes, double tolerance);

// Nearest free end first from `start`, solid strokes reversed where that is nearer; then
// 2-opt and Or-opt within `work` units. Returns where the pen ends.
Point order(std::vector<Stroke>& strokes, Point start, bool improve, size_t work);

}  // namespace kora::drawing::detail
