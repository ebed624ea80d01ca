// SPDX-License-Identifier: MIT
// Units and limits that the interpreter's parts share.
#pragma once
#include <algorithm>
#include <cmath>
#include <numbers>

#include "interpreter.h"

namespace kora::hpgl::detail {

inline constexpr double kCm = 400;  // plotter units
inline constexpr double kMm = 40;
inline constexpr double kDefaultPenMm = 0.35;
// A pen plotter's pens draw no line finer than this: solid fills are stroked no closer.
inline constexpr double kThinnestPenMm = 0.3;
inline constexpr double kDegree = std::numbers::pi / 180;
inline constexpr int kMaxPen = 255;

inline double clamp_coordinate(double v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -Interpreter::kCoordinateLimit, Interpreter::kCoordinateLimit);
}
inline Point clamp_point(Point p) { return {clamp_coordinate(p.x), clamp_coordinate(p.y)}; }

// A parameter taken as a whole number, kept within int's range (a file may give any number).
inline int whole(double v) { return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); }

}  // namespace kora::hpgl::detail
