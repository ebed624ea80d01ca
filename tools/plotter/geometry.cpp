/*
 * Cuts a segment to a rectangular window by narrowing the range t0..t1 along a..b against the four
 * sides in turn.
 */
#include "geometry.h"

namespace kora::plotter {

bool clip_to_window(const Window& w, Point& a, Point& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    double t0 = 0;
    double t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - w.x1, w.x2 - a.x, a.y - w.y1, w.y2 - a.y};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this side, or a dot, never crosses it: it lies wholly on one side,
        // and touching the edge counts as inside.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1) return false;
            if (t > t0) t0 = t;
        } else {
            if (t < t0) return false;
            if (t < t1) t1 = t;
        }
    }
    const Point start = a;
    if (t1 < 1) b = {start.x + t1 * dx, start.y + t1 * dy};
    if (t0 > 0) a = {start.x + t0 * dx, start.y + t0 * dy};
    return true;
}

}  // namespace kora::plotter
