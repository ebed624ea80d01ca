// SPDX-License-Identifier: MIT
// HP-GL line types: solid, dots at the given points (LT0), and the six dash patterns, fixed or
// adaptive (negative numbers), whose length is a percentage of the P1-P2 diagonal.
#pragma once
#include <functional>
#include <span>

#include "geometry.h"

namespace kora::plotter {

struct LineType {
    enum class Kind { kSolid, kDots, kPattern };
    Kind kind = Kind::kSolid;
    int pattern = 0;        // 1 to 6 for kPattern
    bool adaptive = false;  // whole patterns fitted into each vector
    double percent = 4.0;   // pattern length, % of the P1-P2 diagonal
};

inline constexpr int kPatternCount = 6;

// Element lengths of a pattern as fractions of its length: draw, gap, draw, gap...
std::span<const double> pattern_elements(int pattern);

// Where a fixed pattern stands: it runs on from one vector into the next while the pen is down.
struct PatternPhase {
    int index = 0;
    double offset = 0;  // into the element, as a fraction of the pattern length
};

// Splits a..b into the strokes of the line type, pattern length `period` plotter units.
// A dense pattern is stretched so that one vector never yields more than this many patterns.
inline constexpr int kMaxPatternsPerVector = 200;
using StrokeSink = std::function<void(Point, Point)>;
void stroke_vector(Point a, Point b, const LineType& type, double period, PatternPhase& phase,
                   const StrokeSink& sink);

}  // namespace kora::plotter
