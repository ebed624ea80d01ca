// SPDX-License-Identifier: MIT
#include "optimize.h"

#include <algorithm>
#include <map>
#include <utility>

#include "detail.h"

namespace kora::drawing {

double pen_up_travel(const Drawing& drawing, Point start) {
    double travel = 0;
    Point at = start;
    for (const Stroke& s : drawing.strokes) {
        if (s.points.empty()) continue;
        travel += detail::distance(at, s.points.front());
        at = s.points.back();
    }
    return travel;
}

OptimizeStats optimize(Drawing& drawing, const OptimizeOptions& o) {
    OptimizeStats stats;
    stats.strokes_before = drawing.strokes.size();
    stats.travel_before = pen_up_travel(drawing, o.start);
    const double tolerance = std::max(0.0, o.tolerance);

    // Pens in order of first appearance, each with its strokes in plot order.
    std::vector<int> pens;
    std::map<int, std::vector<Stroke>> by_pen;
    for (Stroke& s : drawing.strokes) {
        auto [it, fresh] = by_pen.try_emplace(s.pen);
        if (fresh) pens.push_back(s.pen);
        it->second.push_back(std::move(s));
    }
    drawing.strokes.clear();

    Point at = o.start;
    for (int pen : pens) {
        std::vector<Stroke>& strokes = by_pen[pen];
        detail::clean(strokes);
        // Each stroke simplified before any is joined: a joint's gap and a simplification
        // then never add up past the tolerance.
        if (o.simplify) detail::simplify(strokes, tolerance);
        detail::drop_covered_dots(strokes, tolerance);
        if (o.join) detail::join(strokes, tolerance);
        at = detail::order(strokes, at, o.improve, std::min(o.max_work, o.work_per_stroke * strokes.size()));
        for (Stroke& s : strokes) drawing.strokes.push_back(std::move(s));
    }
    stats.strokes_after = drawing.strokes.size();
    stats.travel_after = pen_up_travel(drawing, o.start);
    return stats;
}

}  // namespace kora::drawing
