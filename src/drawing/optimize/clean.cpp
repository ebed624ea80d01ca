// SPDX-License-Identifier: MIT
#include <algorithm>
#include <utility>

#include "detail.h"
#include "geometry.h"

namespace kora::drawing::detail {

namespace {

using Segment = bg::model::segment<Point>;

// Distance from p to the segment a-b.
double to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, {a.x + t * dx, a.y + t * dy});
}

}  // namespace

void clean(std::vector<Stroke>& strokes) {
    for (Stroke& s : strokes) {
        // In place: most strokes lose nothing, and a copy each is an allocation each.
        size_t kept = 0;
        for (Point p : s.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            if (kept == 0 || !(p == s.points[kept - 1])) s.points[kept++] = p;
        }
        s.points.resize(kept);
    }
    std::erase_if(strokes, [](const Stroke& s) { return s.points.empty(); });
}

void drop_covered_dots(std::vector<Stroke>& strokes, double tolerance) {
    if (std::none_of(strokes.begin(), strokes.end(), [](const Stroke& s) { return s.points.size() == 1; })) return;

    // A dot adds nothing where a solid line of the same pen, speed and line type, or a dot
    // kept before it, already passes (a dashed line may have a gap there).
    struct Piece {
        Box box;
        Point a, b;
        size_t stroke;
    };
    struct PieceBox {
        using result_type = Box;
        const Box& operator()(const Piece& p) const { return p.box; }
    };
    struct PieceEqual {
        bool operator()(const Piece& x, const Piece& y) const { return x.stroke == y.stroke && x.a == y.a && x.b == y.b; }
    };
    std::vector<Piece> lines;
    for (size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        if (!reshapable(s)) continue;
        for (size_t k = 1; k < s.points.size(); ++k) {
            Box b;
            bg::envelope(Segment{s.points[k - 1], s.points[k]}, b);
            lines.push_back({b, s.points[k - 1], s.points[k], i});
        }
    }
    const bgi::rtree<Piece, Params, PieceBox, PieceEqual> index(lines);
    bgi::rtree<Piece, Params, PieceBox, PieceEqual> dots;
    auto alike = [&](size_t i, size_t j) {
        return strokes[i].speed == strokes[j].speed && strokes[i].style == strokes[j].style;
    };
    std::vector<bool> drop(strokes.size(), false);
    std::vector<Piece> found;
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (strokes[i].points.size() != 1) continue;
        const Point p = strokes[i].points[0];
        const Box near = box_around(p, tolerance);
        bool covered = false;
        found.clear();
        index.query(bgi::intersects(near), std::back_inserter(found));
        dots.query(bgi::intersects(near), std::back_inserter(found));
        for (const Piece& f : found) {
            covered = covered || (alike(i, f.stroke) && to_segment(p, f.a, f.b) <= tolerance);
        }
        if (covered) drop[i] = true;
        else dots.insert(Piece{box_around(p, 0), p, p, i});
    }
    size_t at = 0;
    std::erase_if(strokes, [&](const Stroke&) { return drop[at++]; });
}

void simplify(std::vector<Stroke>& strokes, double tolerance) {
    for (Stroke& s : strokes) {
        if (!reshapable(s) || s.points.size() < 3) continue;
        Linestring in(s.points.begin(), s.points.end());
        Linestring out;
        bg::simplify(in, out, tolerance);
        s.points.clear();
        // A loop within the tolerance comes back as its two ends at one place: a dot.
        for (Point p : out) {
            if (s.points.empty() || !(p == s.points.back())) s.points.push_back(p);
        }
    }
}

}  // namespace kora::drawing::detail
