// SPDX-License-Identifier: MIT
#include "line_types.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kora::hpgl {

namespace {

// Elements at even indices draw and those at odd indices are gaps; the fractions add up to 1. A
// drawn element of length 0 is a dot.
constexpr std::array<double, 2> kPattern1{0.0, 1.0};
constexpr std::array<double, 2> kPattern2{0.5, 0.5};
constexpr std::array<double, 2> kPattern3{0.7, 0.3};
constexpr std::array<double, 4> kPattern4{0.8, 0.1, 0.0, 0.1};
constexpr std::array<double, 4> kPattern5{0.7, 0.1, 0.1, 0.1};
constexpr std::array<double, 6> kPattern6{0.5, 0.1, 0.1, 0.1, 0.1, 0.1};

// The order gives the pattern numbers, from 1. The spans point to static arrays, so callers may
// keep them.
constexpr std::array<std::span<const double>, kBuiltInPatterns> kPatterns{
    kPattern1, kPattern2, kPattern3, kPattern4, kPattern5, kPattern6};

// Divides by len, so dash_vector deals with vectors of no length before it comes here.
Point along(Point a, Point b, double len, double pos) {
    const double t = pos / len;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

std::span<const double> built_in_pattern(int pattern) {
    if (pattern < 1 || pattern > kBuiltInPatterns) return {};
    return kPatterns[pattern - 1];
}

void dash_vector(Point a, Point b, const LineStyle& style, PatternPhase& phase, const DashSink& sink) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!style.solid && style.pattern == 0) {
        // The dot goes to the end point alone, so a point shared by two vectors gets one dot.
        sink(b, b);
        return;
    }
    const std::span<const double> elems(style.elements.data(), static_cast<size_t>(style.element_count));
    const double period = style.period;
    const bool adaptive = style.pattern < 0;
    if (style.solid || elems.empty() || len == 0 || !(period > 0) || !std::isfinite(period)) {
        sink(a, b);
        return;
    }

    double per = period;
    PatternPhase at = phase;
    if (adaptive) {
        // Each vector holds whole patterns, starting and ending half way through the first dash,
        // so that corners are drawn.
        const double n = std::clamp(std::round(len / period), 1.0, double{kMaxPatternsPerVector});
        // A vector of 1000 units with period 300 holds round(3.33) = 3 patterns of 333.3 units.
        per = len / n;
        at = {0, elems[0] / 2};
    } else {
        per = std::max(period, len / kMaxPatternsPerVector);
        // The phase may come from a pattern with more elements, and its index would run past this
        // one.
        if (at.index < 0 || at.index >= static_cast<int>(elems.size())) at = {};
    }

    // Rounding may leave an element a hair longer than the vector. The slack counts it as
    // finished, so the next vector starts on the following element.
    const double slack = len * 1e-9;
    const int count = static_cast<int>(elems.size());
    double pos = 0;
    // Zero-length elements do not move pos, so the steps need a limit of their own.
    const int max_steps = (kMaxPatternsPerVector + 2) * count;
    for (int step = 0; step < max_steps && pos < len; ++step) {
        const double elem = elems[at.index];
        const bool draws = at.index % 2 == 0;
        const double rest = std::max(0.0, (elem - at.offset) * per);
        if (draws && elem == 0) sink(along(a, b, len, pos), along(a, b, len, pos));
        if (rest <= len - pos + slack) {
            const double end = std::min(len, pos + rest);
            if (draws && elem > 0 && end > pos) sink(along(a, b, len, pos), along(a, b, len, end));
            pos = end;
            at = {(at.index + 1) % count, 0};
        } else {
            if (draws && elem > 0) sink(along(a, b, len, pos), b);
            // Kept as a fraction of the pattern, the offset still fits when the next vector has a
            // different stretch.
            at.offset += (len - pos) / per;
            pos = len;
        }
    }
    // The dot that ends an adaptive vector's last pattern.
    if (adaptive && at.offset == 0 && at.index % 2 == 0 && elems[at.index] == 0) sink(b, b);
    phase = adaptive ? PatternPhase{} : at;
}

}  // namespace kora::hpgl
