// SPDX-License-Identifier: MIT
// Arcs, circles, rectangles, wedges, polygons and their fills, Bezier curves.
#include "interpreter.h"

#include <algorithm>
#include <cmath>

#include "figures.h"
#include "units.h"

namespace kora::hpgl {

using namespace detail;

namespace {

constexpr double kBezierTolerance = 1;  // plotter units

}  // namespace

void Interpreter::arc(Point centre, double sweep, double chord) {
    arc_points(centre, plotter_to_user(cur_), sweep, chord,
               [&](Point u) { motion(user_to_plotter(u.x, u.y)); });
}

void Interpreter::three_point_arc(Point mid, Point end, double chord) {
    Point centre;
    double sweep = 0;
    if (!arc_through(plotter_to_user(cur_), mid, end, centre, sweep)) {
        motion(user_to_plotter(end.x, end.y));  // on one line: the arc is the chord to its end
        return;
    }
    arc_points(centre, plotter_to_user(cur_), sweep, chord,
               [&](Point u) { motion(user_to_plotter(u.x, u.y)); });
}

void Interpreter::circle(double r, double chord) {
    settle_dot();
    const Point c = plotter_to_user(cur_);
    std::vector<Point> pts{user_to_plotter(c.x + r, c.y)};
    arc_points(c, {c.x + r, c.y}, 360, chord, [&](Point u) { pts.push_back(user_to_plotter(u.x, u.y)); });
    if (polygon_) {
        // A circle in a polygon is a ring of its own; the pen stays at the centre.
        Ring ring;
        for (Point q : pts) ring.push_back({q, true});
        ring.front().drawn = false;
        rings_.push_back(std::move(ring));
        ring_closed_ = true;
        return;
    }
    trace(pts);
    lift();
}

void Interpreter::rectangle(Point corner, bool fill) {
    if (polygon_) return;
    settle_dot();
    const Point a = plotter_to_user(cur_);
    std::vector<Point> pts;
    for (Point q : {a, Point{corner.x, a.y}, corner, Point{a.x, corner.y}, a})
        pts.push_back(user_to_plotter(q.x, q.y));
    if (fill) {
        pts.pop_back();
        fill_polygon({pts}, false);
    } else {
        trace(pts);
    }
    if (!down_) lift();  // the pen as it was
}

void Interpreter::wedge(double r, double start, double sweep, double chord, bool fill) {
    if (polygon_) return;
    settle_dot();
    const Point c = plotter_to_user(cur_);
    const Point s{c.x + r * std::cos(start * kDegree), c.y + r * std::sin(start * kDegree)};
    const bool whole = std::fabs(sweep) >= 360;
    std::vector<Point> pts;
    if (!whole) pts.push_back(cur_);
    pts.push_back(user_to_plotter(s.x, s.y));
    arc_points(c, s, sweep, chord, [&](Point u) { pts.push_back(user_to_plotter(u.x, u.y)); });
    if (!whole) pts.push_back(cur_);
    if (fill) fill_polygon({pts}, false);
    else trace(pts);
    if (!down_) lift();
}

void Interpreter::polygon_mode(int n) {
    if (n == 0) {
        settle_dot();
        lift();
        polygon_ = true;
        ring_closed_ = false;
        rings_.clear();
        polygon_start_ = cur_;
        rings_.push_back({Vertex{cur_, false}});
    } else if ((n == 1 || n == 2) && polygon_) {
        // The edge back to the ring's start is drawn only when the pen is down as it closes.
        if (!rings_.empty() && !ring_closed_) {
            Ring& ring = rings_.back();
            if (ring.size() > 1 && !(ring.back().at == ring.front().at)) ring.push_back({ring.front().at, down_});
        }
        ring_closed_ = true;
        if (n == 2) {
            polygon_ = false;
            cur_ = polygon_start_;  // defining a polygon moves no pen
        }
    }
}

void Interpreter::edge_polygon() {
    settle_dot();
    for (const Ring& ring : rings_) {
        if (ring.size() < 2) continue;
        for (size_t i = 1; i < ring.size(); ++i)
            if (ring[i].drawn) stroke(ring[i - 1].at, ring[i].at);
    }
    lift();
}

void Interpreter::fill_rings(bool nonzero) {
    settle_dot();
    std::vector<std::vector<Point>> rings;
    for (const Ring& ring : rings_) {
        std::vector<Point> pts;
        for (const Vertex& v : ring) pts.push_back(v.at);
        if (pts.size() >= 3) rings.push_back(std::move(pts));
    }
    fill_polygon(rings, nonzero);
    lift();
}

void Interpreter::fill_polygon(const std::vector<std::vector<Point>>& rings, bool nonzero) {
    const double width = std::max(width_relative_ ? pen_width_ / 100 * diagonal() : pen_width_ * kMm,
                                  kThinnestPenMm * kMm);
    Hatch h;
    h.anchor = anchor_;
    h.nonzero = nonzero;
    bool cross = false;
    switch (fill_type_) {
    case 3:
    case 4: {
        double spacing = fill_spacing_ > 0 ? fill_spacing_ * (scaled_ ? std::fabs(sc_bx_) : 1.0) : diagonal() / 100;
        h.spacing = std::max(spacing, width);
        h.angle = fill_angle_;
        cross = fill_type_ == 4;
        break;
    }
    case 10: {
        // Shading: a share of the area covered, as strokes at the pen's width.
        const double percent = std::clamp(fill_spacing_, 0.0, 100.0);
        if (percent <= 0) return;
        h.spacing = width * 100 / percent;
        break;
    }
    default:
        h.spacing = width;
        h.alternate = fill_type_ != 2;
        break;
    }
    // Solid fills and shading cover the area whatever the line type; hatching follows it.
    const bool dashed = !style_.solid && fill_type_ != 3 && fill_type_ != 4;
    if (dashed) sink_.line_type(LineStyle{});
    auto out = [&](Point a, Point b) { stroke(a, b); };
    bool whole = hatch_polygon(rings, h, kMaxFillStrokes, out);
    if (cross) {
        h.angle += 90;
        whole = hatch_polygon(rings, h, kMaxFillStrokes, out) && whole;
    }
    if (dashed) sink_.line_type(style_);
    if (!whole) name("fills of more than 20000 strokes (cut short)");
}

void Interpreter::bezier(const double* q, bool relative) {
    const Point u0 = plotter_to_user(cur_);
    auto ctl = [&](int i) {
        return relative ? user_to_plotter(u0.x + q[2 * i], u0.y + q[2 * i + 1]) : user_to_plotter(q[2 * i], q[2 * i + 1]);
    };
    bezier_points(cur_, ctl(0), ctl(1), ctl(2), kBezierTolerance, [&](Point p) { motion(p); });
}

}  // namespace kora::hpgl
