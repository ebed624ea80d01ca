// SPDX-License-Identifier: MIT
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kora::hpgl {

namespace {

constexpr double kDegree = std::numbers::pi / 180;
// Halving at most 12 times bounds one curve to 4096 points, whatever the tolerance.
constexpr int kMaxBezierDepth = 12;

Point mid(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The cross product over the length of ab gives the distance. When a and b coincide there is no
// line to measure from, so the distance to the point a is used instead of dividing by zero.
double distance_to_line(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    if (len == 0) return std::hypot(p.x - a.x, p.y - a.y);
    return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
}

// Emits only the end of each flat piece, in order along the curve; p0 is never emitted, so the
// caller must already be there. Each split takes midpoints of midpoints, and m is the curve's own
// point at its half, shared by both halves so that they join exactly.
void bezier_split(Point p0, Point p1, Point p2, Point p3, double tol, int depth, const PointSink& out) {
    if (depth >= kMaxBezierDepth ||
        std::max(distance_to_line(p1, p0, p3), distance_to_line(p2, p0, p3)) <= tol) {
        out(p3);
        return;
    }
    const Point a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    const Point d = mid(a, b), e = mid(b, c), m = mid(d, e);
    bezier_split(p0, a, d, m, tol, depth + 1, out);
    bezier_split(m, e, c, p3, tol, depth + 1, out);
}

}  // namespace

// Emits the points after start, turning it about the centre; a positive sweep is
// counter-clockwise. A zero or non-finite sweep emits nothing, and anything beyond a full turn is
// cut to one.
void arc_points(Point centre, Point start, double sweep, double chord, const PointSink& out) {
    if (!std::isfinite(sweep) || sweep == 0) return;
    sweep = std::clamp(sweep, -360.0, 360.0);
    if (!std::isfinite(chord)) chord = kDefaultChordDegrees;
    chord = std::clamp(std::fabs(chord), kMinChordDegrees, kMaxChordDegrees);
    // Rounds up so that no step exceeds the chord: a sweep of 90 with a chord of 7 gives 13 equal
    // steps of about 6.92 degrees. The 1e-9 keeps rounding noise in an exact quotient from adding
    // a step.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / chord - 1e-9)));
    const double rx = start.x - centre.x, ry = start.y - centre.y;
    const double step = sweep / n * kDegree;
    for (int i = 1; i <= n; ++i) {
        // Each angle is taken from the start, not from the previous point, so rounding errors do
        // not add up along the arc.
        const double a = step * i;
        const double c = std::cos(a), s = std::sin(a);
        out({centre.x + rx * c - ry * s, centre.y + rx * s + ry * c});
    }
}

// Finds the circle through three points and the signed sweep in degrees from a by way of m to b.
// For (1,0), (0,1), (-1,0) the centre is (0,0) and the sweep 180; with m at (0,-1) it is -180.
bool arc_through(Point a, Point m, Point b, Point& centre, double& sweep) {
    const double d = 2 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
    const double scale = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(m.x), std::fabs(m.y),
                                   std::fabs(b.x), std::fabs(b.y), 1.0});
    // d is four times the signed area of the triangle, so it nears zero when the points are in
    // line. The limit grows with the square of the coordinates, as d does; centre and sweep are
    // left untouched here.
    if (std::fabs(d) <= 1e-12 * scale * scale) return false;
    const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
    centre = {(a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d,
              (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d};
    auto angle = [&](Point p) { return std::atan2(p.y - centre.y, p.x - centre.x); };
    const double ta = angle(a), tm = angle(m), tb = angle(b);
    auto ccw = [](double from, double to) {
        double v = std::fmod(to - from, 2 * std::numbers::pi);
        return v < 0 ? v + 2 * std::numbers::pi : v;
    };
    // Counter-clockwise from a, m comes before b exactly when the arc runs counter-clockwise.
    const double to_b = ccw(ta, tb);
    sweep = (ccw(ta, tm) <= to_b ? to_b : to_b - 2 * std::numbers::pi) / kDegree;
    if (to_b == 0) sweep = 360;  // a and b together: the whole circle through m
    return std::isfinite(centre.x) && std::isfinite(centre.y);
}

void bezier_points(Point p0, Point p1, Point p2, Point p3, double tolerance, const PointSink& out) {
    bezier_split(p0, p1, p2, p3, std::max(tolerance, 1e-6), 0, out);
}

// Narrows the range t0 to t1 of the segment against the four window edges in turn. With x from 0
// to 10, a segment from x = -5 to 15 keeps t 0.25 to 0.75 and so runs from 0 to 10. On false, a
// and b are unchanged.
bool clip_segment(const Window& w, Point& a, Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - w.x1, w.x2 - a.x, a.y - w.y1, w.y2 - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment is either wholly outside it or not limited by it, and
        // dividing would fail.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // Only an end that is cut moves: a + (b - a) need not give b back exactly.
    const Point start = a;
    if (t1 < 1) b = {start.x + t1 * dx, start.y + t1 * dy};
    if (t0 > 0) a = {start.x + t0 * dx, start.y + t0 * dy};
    return true;
}

// Fills the rings with parallel strokes: collects where each hatch line crosses the edges, sorts
// the crossings by line, then joins the inside stretches. False means that a limit left something
// out, though strokes may already have been emitted.
bool hatch_polygon(const std::vector<std::vector<Point>>& rings, const Hatch& h, size_t max_strokes,
                   const SegmentSink& out) {
    // Written as a negation so that NaN is caught too; nothing is drawn, yet it counts as
    // complete.
    if (!(h.spacing > 0) || !std::isfinite(h.spacing)) return true;
    const double c = std::cos(h.angle * kDegree), s = std::sin(h.angle * kDegree);
    // In the turned frame the strokes run along u at v = anchor + k * spacing.
    auto to_v = [&](Point p) { return -p.x * s + p.y * c; };
    auto to_u = [&](Point p) { return p.x * c + p.y * s; };
    const double v0 = to_v(h.anchor);

    struct Crossing {
        int64_t k;
        double u;
        int dir;
    };
    std::vector<Crossing> crossings;
    bool whole = true;
    for (const auto& ring : rings) {
        const size_t n = ring.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            const Point a = ring[i], b = ring[(i + 1) % n];
            const double va = to_v(a), vb = to_v(b);
            if (va == vb) continue;
            const double lo = std::min(va, vb), hi = std::max(va, vb);
            // Lines v with lo <= v < hi: each crossing counted once where two edges meet.
            const double k_lo = std::ceil((lo - v0) / h.spacing), k_hi = std::ceil((hi - v0) / h.spacing) - 1;
            // With spacing 5 and v0 = 0, an edge from v = 0 to 10 gets k 0 and 1; the line at 10
            // is left to the edge that continues above.
            if (!(k_hi >= k_lo)) continue;
            // Counted in double before the loop, so a huge edge costs neither time nor memory. The
            // edge is skipped and the others still go on.
            if (k_hi - k_lo + 1 + crossings.size() > 4.0 * static_cast<double>(max_strokes)) {
                whole = false;
                continue;
            }
            const double ua = to_u(a), ub = to_u(b);
            for (double k = k_lo; k <= k_hi; ++k) {
                const double v = v0 + k * h.spacing;
                const double t = (v - va) / (vb - va);
                crossings.push_back({static_cast<int64_t>(k), ua + (ub - ua) * t, vb > va ? 1 : -1});
            }
        }
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& x, const Crossing& y) { return x.k != y.k ? x.k < y.k : x.u < y.u; });

    auto back = [&](double u, double v) { return Point{u * c - v * s, u * s + v * c}; };
    size_t strokes = 0;
    bool forward = true;
    std::vector<std::pair<double, double>> spans;
    for (size_t i = 0; i < crossings.size();) {
        size_t j = i;
        while (j < crossings.size() && crossings[j].k == crossings[i].k) ++j;
        spans.clear();
        int winding = 0;
        double from = 0;
        for (size_t m = i; m < j; ++m) {
            // Two nested rings of the same direction give windings 1, 2, 1, 0 and so one span
            // under nonzero; under even-odd the count 1, 2, 3, 4 leaves the inner ring empty.
            const bool inside_before = h.nonzero ? winding != 0 : (winding & 1) != 0;
            winding += h.nonzero ? crossings[m].dir : 1;
            const bool inside_after = h.nonzero ? winding != 0 : (winding & 1) != 0;
            if (!inside_before && inside_after) from = crossings[m].u;
            if (inside_before && !inside_after && crossings[m].u > from) spans.emplace_back(from, crossings[m].u);
        }
        const double v = v0 + static_cast<double>(crossings[i].k) * h.spacing;
        // On a backward line both the order of the spans and the ends of each are swapped, which
        // shortens the pen-up travel between lines.
        if (!forward) std::reverse(spans.begin(), spans.end());
        for (const auto& [u1, u2] : spans) {
            if (strokes++ >= max_strokes) return false;
            if (forward) out(back(u1, v), back(u2, v));
            else out(back(u2, v), back(u1, v));
        }
        // Lines without a span do not flip the direction, so the strokes that are drawn keep
        // alternating.
        if (h.alternate && !spans.empty()) forward = !forward;
        i = j;
    }
    return whole;
}

}  // namespace kora::hpgl
