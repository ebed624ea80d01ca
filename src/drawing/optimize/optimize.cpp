// SPDX-License-Identifier: MIT
#include "optimize.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "detail.h"
#include "ends.h"

namespace kora::drawing {

double pen_up_travel(const Drawing& drawing, Point start, std::optional<Point> finish) {
    double travel = 0;
    Point at = start;
    for (const Stroke& s : drawing.strokes) {
        if (s.points.empty()) continue;
        travel += detail::distance(at, s.points.front());
        at = s.points.back();
    }
    return finish ? travel + detail::distance(at, *finish) : travel;
}

OptimizeStats optimize(Drawing& drawing, const OptimizeOptions& o) {
    OptimizeStats stats;
    stats.strokes_before = drawing.strokes.size();
    stats.travel_before = pen_up_travel(drawing, o.start, o.finish);
    const double tolerance = std::max(0.0, o.tolerance);

    // Pens in order of first appearance, each with its strokes in plot order.
    std::vector<int> pens;
    std::map<int, std::vector<Stroke>> by_pen;
    std::map<int, size_t> count;
    for (const Stroke& s : drawing.strokes) {
        if (count[s.pen]++ == 0) pens.push_back(s.pen);
    }
    for (int pen : pens) by_pen[pen].reserve(count[pen]);
    for (Stroke& s : drawing.strokes) by_pen[s.pen].push_back(std::move(s));
    drawing.strokes.clear();
    for (auto& [pen, strokes] : by_pen) detail::clean(strokes);
    std::erase_if(pens, [&](int pen) { return by_pen[pen].empty(); });

    Point at = o.start;
    std::vector<size_t> work(pens.size());
    for (size_t p = 0; p < pens.size(); ++p) {
        std::vector<Stroke>& strokes = by_pen[pens[p]];
        // Each stroke simplified before any is joined: a joint's gap and a simplification
        // then never add up past the tolerance.
        if (o.simplify) detail::simplify(strokes, tolerance);
        detail::drop_covered_dots(strokes, tolerance);
        // One index of the ends for the join and the order, unless the join left most of it dead.
        auto index = std::make_unique<detail::EndIndex>(detail::order_ends(strokes));
        if (o.join) {
            detail::join(strokes, tolerance, *index);
            const auto& ends = index->ends();
            const auto gone = std::count_if(ends.begin(), ends.end(), [](const auto& e) { return e.id == detail::EndIndex::kGone; });
            if (2 * static_cast<size_t>(gone) > ends.size()) index = std::make_unique<detail::EndIndex>(detail::order_ends(strokes));
        }
        work[p] = o.improve ? std::min(o.max_work, o.work_per_stroke * strokes.size()) : 0;
        at = detail::order(strokes, at, p + 1 == pens.size() ? o.finish : std::nullopt, work[p], *index);
    }
    // Each pen but the last was ordered with its end left free; once the next pen's first stroke
    // is known, it is improved again towards it, from where the pen before it now ends.
    if (o.improve && pens.size() > 1) {
        at = o.start;
        for (size_t p = 0; p < pens.size(); ++p) {
            std::vector<Stroke>& strokes = by_pen[pens[p]];
            const auto finish = p + 1 < pens.size() ? std::optional{by_pen[pens[p + 1]].front().points.front()} : o.finish;
            const detail::EndIndex index(detail::order_ends(strokes));
            at = detail::order(strokes, at, finish, work[p], index, false);
        }
    }
    for (int pen : pens) {
        for (Stroke& s : by_pen[pen]) drawing.strokes.push_back(std::move(s));
    }
    stats.strokes_after = drawing.strokes.size();
    stats.travel_after = pen_up_travel(drawing, o.start, o.finish);
    return stats;
}

}  // namespace kora::drawing
