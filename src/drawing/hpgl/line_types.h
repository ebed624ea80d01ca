// SPDX-License-Identifier: MIT
// HP-GL line types as a pen draws them: solid, dots at the given points (LT0), and dash
// patterns, fixed (running on from one vector into the next) or adaptive (whole patterns fitted
// into each vector), the six built in and those UL defines.
#pragma once
#include <functional>
#include <span>

#include "vectors.h"

namespace kora::hpgl {

inline constexpr int kBuiltInPatterns = 6;

// Element lengths of built-in pattern 1 to 6 as fractions of its length: draw, gap, draw, gap...
std::span<const double> built_in_pattern(int pattern);

// Where a fixed pattern stands: it runs on from one vector into the next while the pen is down.
struct PatternPhase {
    int index = 0;
    double offset = 0;  // into the element, as a fraction of the pattern length
};

// Splits a..b into the strokes of the style: its elements over `period` plotter units. A style
// without elements draws solid. A dense pattern is stretched so that one vector never yields
// more than kMaxPatternsPerVector patterns.
inline constexpr int kMaxPatternsPerVector = 200;
using DashSink = std::function<void(Point, Point)>;
void dash_vector(Point a, Point b, const LineStyle& style, PatternPhase& phase, const DashSink& sink);

}  // namespace kora::hpgl
