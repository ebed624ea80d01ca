// SPDX-License-Identifier: MIT
// Whether one drawing covers another: every point of every segment of `a` (a dot is a segment
// of no length) lies within `tolerance` of a segment of `b` drawn with the same pen, speed and
// line type. The optimiser's tests and fuzz target check it both ways.
#pragma once
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "drawing/strokes/drawing.h"

namespace kora::drawing::test {

inline double to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

inline bool same_kind(const Stroke& s, const Stroke& t) {
    return s.pen == t.pen && s.speed == t.speed && s.style == t.style;
}

// A point of `a` that `b` leaves uncovered, described; nothing when all are covered.
inline std::optional<std::string> uncovered(const Drawing& a, const Drawing& b, double tolerance) {
    const double slack = tolerance + 1e-6;
    auto near = [&](Point p, const Stroke& like) {
        for (const Stroke& t : b.strokes) {
            if (!same_kind(like, t) || t.points.empty()) continue;
            if (t.points.size() == 1 && to_segment(p, t.points[0], t.points[0]) <= slack) return true;
            for (size_t i = 1; i < t.points.size(); ++i) {
                if (to_segment(p, t.points[i - 1], t.points[i]) <= slack) return true;
            }
        }
        return false;
    };
    for (const Stroke& s : a.strokes) {
        for (size_t i = 0; i < s.points.size(); ++i) {
            const Point p = s.points[i];
            const Point q = i + 1 < s.points.size() ? s.points[i + 1] : p;
            // Samples no further apart than a quarter of the tolerance.
            const double len = std::hypot(q.x - p.x, q.y - p.y);
            const int steps = static_cast<int>(std::min(4000.0, std::ceil(len / std::max(tolerance / 4, 0.01)))) + 1;
            for (int k = 0; k <= steps; ++k) {
                const double t = double(k) / steps;
                const Point at{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
                if (!near(at, s)) {
                    return "pen " + std::to_string(s.pen) + " (" + std::to_string(at.x) + ", " +
                           std::to_string(at.y) + ")";
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace kora::drawing::test
