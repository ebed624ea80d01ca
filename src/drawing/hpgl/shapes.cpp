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

// Turns instruction parameters into pen motions, strokes and fills. The handlers check how many
// parameters came and make relative coordinates absolute; the figure methods work mostly in user
// units and convert the points they get to plotter units. Arcs and curves go point by point to
// motion, while circles, rectangles and wedges build an outline first. polygon_mode opens and
// closes the rings in rings_, which edge_polygon and fill_rings read afterwards. Fills meet in
// fill_polygon, which depends on the fill type, spacing, angle, anchor and pen width that earlier
// instructions left behind.
constexpr double kBezierTolerance = 1;  // plotter units

}  // namespace

// ---- handlers

void Interpreter::on_aa(Params p) {
    if (p.size() >= 3) arc({p[0], p[1]}, p[2], chord_of(p, 3));
}

void Interpreter::on_ar(Params p) {
    if (p.size() < 3) return;
    // The offsets are in user units but cur_ is in plotter units, so the position is converted
    // back before adding: at user (100, 50), offsets 10, 0 put the centre at (110, 50).
    const Point u = plotter_to_user(cur_);
    arc({u.x + p[0], u.y + p[1]}, p[2], chord_of(p, 3));
}

void Interpreter::on_at(Params p) {
    if (p.size() >= 4) three_point_arc({p[0], p[1]}, {p[2], p[3]}, chord_of(p, 4));
}

void Interpreter::on_rt(Params p) {
    if (p.size() < 4) return;
    const Point u = plotter_to_user(cur_);
    three_point_arc({u.x + p[0], u.y + p[1]}, {u.x + p[2], u.y + p[3]}, chord_of(p, 4));
}

void Interpreter::on_ci(Params p) {
    if (!p.empty()) circle(p[0], chord_of(p, 1));
}

void Interpreter::on_ea(Params p) {
    if (p.size() >= 2) rectangle({p[0], p[1]}, false);
}

void Interpreter::on_er(Params p) {
    if (p.size() < 2) return;
    const Point u = plotter_to_user(cur_);
    rectangle({u.x + p[0], u.y + p[1]}, false);
}

void Interpreter::on_ra(Params p) {
    if (p.size() >= 2) rectangle({p[0], p[1]}, true);
}

void Interpreter::on_rr(Params p) {
    if (p.size() < 2) return;
    const Point u = plotter_to_user(cur_);
    rectangle({u.x + p[0], u.y + p[1]}, true);
}

void Interpreter::on_ew(Params p) {
    if (p.size() >= 3) wedge(p[0], p[1], p[2], chord_of(p, 3), false);
}

void Interpreter::on_wg(Params p) {
    if (p.size() >= 3) wedge(p[0], p[1], p[2], chord_of(p, 3), true);
}

// Without a parameter this is mode 0, which discards the stored rings and opens a new polygon.
void Interpreter::on_pm(Params p) { polygon_mode(p.empty() ? 0 : whole(p[0])); }
void Interpreter::on_ep(Params) { edge_polygon(); }
void Interpreter::on_fp(Params p) { fill_rings(!p.empty() && std::trunc(p[0]) == 1); }

void Interpreter::on_ft(Params p) {
    const int type = p.empty() ? 1 : whole(p[0]);
    // Another type leaves the whole fill state as it was. An accepted one resets an omitted
    // spacing or angle to 0 instead of keeping the earlier value.
    if (type == 1 || type == 2 || type == 3 || type == 4 || type == 10 || type == 11) {
        fill_type_ = type;
        fill_spacing_ = p.size() > 1 ? p[1] : 0;
        // A spacing given while scaling is off is in plotter units, whatever scaling comes later.
        fill_spacing_in_user_units_ = scaled_;
        fill_angle_ = p.size() > 2 ? p[2] : 0;
        if (type == 11) name("FT11 (user fill patterns, filled solid)");
    }
}

void Interpreter::on_pw(Params p) {
    if (p.size() > 1) name("PW for one pen (taken for every pen)");
    // pen_width_ is in mm or in percent of the diagonal, as width_relative_ says, so the default
    // depends on that flag.
    pen_width_ = p.empty() ? (width_relative_ ? 0.1 : kDefaultPenMm) : p[0];
}

void Interpreter::on_pt(Params p) {
    pen_width_ = p.empty() ? 0.3 : p[0];
    // The width given here is in mm, so relative mode has to end or fill_polygon would read it as
    // a percentage.
    width_relative_ = false;
}

void Interpreter::on_wu(Params p) {
    width_relative_ = !p.empty() && std::trunc(p[0]) == 1;
    // The old number means nothing in the new unit (0.35 mm would become 0.35 % of the diagonal),
    // so the width goes back to a default.
    pen_width_ = width_relative_ ? 0.1 : kDefaultPenMm;
}

void Interpreter::on_ac(Params p) { anchor_ = p.size() >= 2 ? user_to_plotter(p[0], p[1]) : Point{}; }

// bezier reads six numbers from this pointer without a count, so p must hold three full coordinate
// pairs.
void Interpreter::on_bz(Params p) { bezier(p.data(), false); }
void Interpreter::on_br(Params p) { bezier(p.data(), true); }

void Interpreter::on_curve_end(Params p) {
    if (!p.empty()) name(mnemonic() + " with an incomplete curve (left out)");
}

// ---- figures

void Interpreter::arc(Point centre, double sweep, double chord) {
    // The radius is no parameter: it follows from the distance between the centre and the current
    // position.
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
    // The outline starts at angle 0, directly right of the centre, and goes once round.
    std::vector<Point> pts{user_to_plotter(c.x + r, c.y)};
    arc_points(c, {c.x + r, c.y}, 360, chord, [&](Point u) { pts.push_back(user_to_plotter(u.x, u.y)); });
    if (polygon_) {
        // A circle in a polygon is a ring of its own; the pen stays at the centre.
        Ring ring;
        for (Point q : pts) ring.push_back({q, true});
        // A vertex's drawn flag belongs to the edge that arrives at it; none arrives at the first.
        ring.front().drawn = false;
        rings_.push_back(std::move(ring));
        // The circle is closed already, so the next PM1 or PM2 must not add a closing edge.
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
    // The corners are formed in user units and converted one by one. From (0, 0) to (10, 5) they
    // are (0, 0), (10, 0), (10, 5), (0, 5) and the start again, which closes the outline.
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
    // A negative radius puts the start on the opposite side: r = -10 at 0 degrees begins 10 to the
    // left of the centre.
    const Point s{c.x + r * std::cos(start * kDegree), c.y + r * std::sin(start * kDegree)};
    // A full turn has no straight sides, so the centre stays out of the outline; a smaller sweep
    // begins and ends there, which gives the two radii.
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

// Mode 0 opens a polygon, 1 closes the current ring, 2 closes it and ends the polygon. Modes 1 and
// 2 do nothing when no polygon is open, and other numbers are ignored.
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
            // A ring A, B, C gets A once more; one that is back at its start, or is a single
            // point, gets nothing.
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
    // The rings stay stored, so the same polygon can be both filled and edged.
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
        // The drawn flags are dropped: an edge passed with the pen up still bounds the filled
        // area.
        for (const Vertex& v : ring) pts.push_back(v.at);
        if (pts.size() >= 3) rings.push_back(std::move(pts));
    }
    fill_polygon(rings, nonzero);
    lift();
}

void Interpreter::fill_polygon(const std::vector<std::vector<Point>>& rings, bool nonzero) {
    // 0.35 mm gives 14 plotter units. A relative width of 0.1 % on a diagonal of 10000 gives 10,
    // which is raised to the floor of 12.
    const double width = std::max(width_relative_ ? pen_width_ / 100 * diagonal() : pen_width_ * kMm,
                                  kThinnestPenMm * kMm);
    Hatch h;
    h.anchor = anchor_;
    h.nonzero = nonzero;
    bool cross = false;
    switch (fill_type_) {
    case 3:
    case 4: {
        // The spacing is scaled only if it was given under scaling and scaling is still on.
        const bool user_units = fill_spacing_in_user_units_ && scaled_;
        // A spacing of 0 or less becomes a hundredth of the diagonal. The absolute value keeps the
        // spacing positive when the scale factor is negative.
        double spacing = fill_spacing_ > 0 ? fill_spacing_ * (user_units ? std::fabs(sc_bx_) : 1.0) : diagonal() / 100;
        h.spacing = std::max(spacing, width);
        h.angle = fill_angle_;
        cross = fill_type_ == 4;
        break;
    }
    case 10: {
        // Shading: a share of the area covered, as strokes at the pen's width.
        const double percent = std::clamp(fill_spacing_, 0.0, 100.0);
        // Nothing to cover, and the division below needs a percentage above 0.
        if (percent <= 0) return;
        // With a pen 14 units wide, 50 % puts the strokes 28 apart and 100 % puts them 14 apart,
        // edge to edge.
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
    // The sink alone is switched to solid; style_ keeps the line type in force, so it can be
    // restored after the strokes.
    if (dashed) sink_.line_type(LineStyle{});
    auto out = [&](Point a, Point b) { stroke(a, b); };
    bool whole = hatch_polygon(rings, h, kMaxFillStrokes, out);
    if (cross) {
        h.angle += 90;
        // The call stands before the && so that the second direction is hatched even if the first
        // was cut short.
        whole = hatch_polygon(rings, h, kMaxFillStrokes, out) && whole;
    }
    if (dashed) sink_.line_type(style_);
    if (!whole) name("fills of more than 20000 strokes (cut short)");
}

void Interpreter::bezier(const double* q, bool relative) {
    // Taken before motion moves the pen: the three relative points are offsets from the curve's
    // start, not from one another.
    const Point u0 = plotter_to_user(cur_);
    auto ctl = [&](int i) {
        return relative ? user_to_plotter(u0.x + q[2 * i], u0.y + q[2 * i + 1]) : user_to_plotter(q[2 * i], q[2 * i + 1]);
    };
    // The curve is flattened in plotter units, so the tolerance is the same on paper whatever the
    // scaling.
    bezier_points(cur_, ctl(0), ctl(1), ctl(2), kBezierTolerance, [&](Point p) { motion(p); });
}

}  // namespace kora::hpgl
