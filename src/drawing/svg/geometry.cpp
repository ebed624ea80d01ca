// SPDX-License-Identifier: MIT
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kora::drawing::svg {

namespace {

constexpr double kPi = std::numbers::pi;

Point operator-(Point p, Point q) { return {p.x - q.x, p.y - q.y}; }
Point operator+(Point p, Point q) { return {p.x + q.x, p.y + q.y}; }
Point operator*(double k, Point p) { return {k * p.x, k * p.y}; }
Point operator*(Point p, double t) { return {p.x * t, p.y * t}; }
double cross(Point u, Point v) { return u.x * v.y - u.y * v.x; }
double dot(Point u, Point v) { return u.x * v.x + u.y * v.y; }

// A cubic in power form: a t^3 + b t^2 + c t + d.
struct Cubic {
    Point a, b, c, d;
    Point at(double t) const { return ((t * a + b) * t + c) * t + d; }
};

// The extremes over [t0, t1] of the cubic k3 t^3 + k2 t^2 + k1 t + k0: its values at the ends
// and where its slope is 0.
void extremes(double k3, double k2, double k1, double k0, double t0, double t1, double& lo, double& hi) {
    auto value = [&](double t) { return ((k3 * t + k2) * t + k1) * t + k0; };
    lo = std::min(value(t0), value(t1));
    hi = std::max(value(t0), value(t1));
    auto consider = [&](double t) {
        if (t > t0 && t < t1) {
            const double v = value(t);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    // 3 k3 t^2 + 2 k2 t + k1 = 0
    const double qa = 3 * k3, qb = 2 * k2, qc = k1;
    if (std::fabs(qa) < 1e-300) {
        if (std::fabs(qb) > 1e-300) consider(-qc / qb);
        return;
    }
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return;
    const double r = std::sqrt(disc);
    // The stable pair of roots.
    const double q = -0.5 * (qb + (qb < 0 ? -r : r));
    consider(q / qa);
    if (q != 0) consider(qc / q);
}

// How far the curve over [t0, t1] strays from the chord between its ends, at most.
double chord_error(const Cubic& k, double t0, double t1) {
    const Point q0 = k.at(t0), q1 = k.at(t1);
    const Point chord = q1 - q0;
    const double length = std::sqrt(chord.x * chord.x + chord.y * chord.y);
    const Point u = length > 0 ? (1 / length) * chord : Point{1, 0};
    const Point off = k.d - q0;
    double lo, hi;
    extremes(cross(u, k.a), cross(u, k.b), cross(u, k.c), cross(u, off), t0, t1, lo, hi);
    const double across = std::max(-lo, hi);
    extremes(dot(u, k.a), dot(u, k.b), dot(u, k.c), dot(u, off), t0, t1, lo, hi);
    const double beyond = std::max({0.0, -lo, hi - length});
    return beyond == 0 ? across : std::sqrt(across * across + beyond * beyond);
}

}  // namespace

Affine Affine::operator*(const Affine& n) const {
    return {a * n.a + c * n.b, b * n.a + d * n.b, a * n.c + c * n.d, b * n.c + d * n.d,
            a * n.e + c * n.f + e, b * n.e + d * n.f + f};
}

double Affine::scale() const { return std::sqrt(std::fabs(a * d - b * c)); }

double Affine::largest_stretch() const {
    // The larger singular value of [a c; b d].
    const double s = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    return std::sqrt(std::max(0.0, (s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2));
}

void flatten_cubic(Point p0, Point p1, Point p2, Point p3, double tolerance, std::vector<Point>& out) {
    const Cubic k{p3 - p0 + 3 * (p1 - p2), 3 * (p0 - 2 * p1 + p2), 3 * (p1 - p0), p0};
    if (!(tolerance > 0)) tolerance = 1e-9;
    if (chord_error(k, 0, 1) <= tolerance) {
        out.push_back(p3);
        return;
    }
    // Greedy: from each end, the longest piece whose chord keeps within the tolerance (to a few
    // percent), first guessed from the curvature where it starts: a chord of parameter step h
    // strays about |B''| h^2 / 8.
    double t0 = 0;
    while (t0 < 1) {
        const Point bend = 6 * t0 * k.a + 2 * k.b;
        const double m = std::sqrt(bend.x * bend.x + bend.y * bend.y);
        double h = m > 0 ? std::sqrt(8 * tolerance / m) : 1;
        h = std::clamp(h, 1e-9, 1 - t0);
        auto fits = [&](double step) { return chord_error(k, t0, t0 + step) <= tolerance; };
        double good = 0, bad = 0;
        if (fits(h)) {
            good = h;
            while (t0 + good < 1) {
                const double more = std::min(good * 1.5, 1 - t0);
                if (!fits(more)) {
                    bad = more;
                    break;
                }
                good = more;
            }
        } else {
            bad = h;
            for (h *= 0.6; h >= 1e-9; h *= 0.6) {
                if (fits(h)) {
                    good = h;
                    break;
                }
                bad = h;
            }
            if (good == 0) good = 1e-9;  // a cusp finer than doubles tell apart
        }
        for (int i = 0; i < 8 && bad > 0 && bad - good > 0.03 * good; ++i) {
            const double mid = (good + bad) / 2;
            (fits(mid) ? good : bad) = mid;
        }
        t0 = t0 + good >= 1 - 1e-12 ? 1 : t0 + good;
        out.push_back(t0 >= 1 ? p3 : k.at(t0));
    }
}

void flatten_arc(Point from, double rx, double ry, double rotation, bool large_arc, bool sweep, Point to,
                 const Affine& m, double tolerance, std::vector<Point>& out) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (from == to) return;
    if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
        out.push_back(m(to));
        return;
    }
    const double phi = std::fmod(rotation, 360) * kPi / 180;
    const double cp = std::cos(phi), sp = std::sin(phi);
    // The centre from the ends (the SVG implementation notes, F.6.5).
    const Point h = 0.5 * (from - to);
    const Point p{cp * h.x + sp * h.y, -sp * h.x + cp * h.y};
    const double grow = p.x * p.x / (rx * rx) + p.y * p.y / (ry * ry);
    if (grow > 1) {
        rx *= std::sqrt(grow);
        ry *= std::sqrt(grow);
    }
    const double num = rx * rx * ry * ry - rx * rx * p.y * p.y - ry * ry * p.x * p.x;
    const double den = rx * rx * p.y * p.y + ry * ry * p.x * p.x;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large_arc == sweep) coef = -coef;
    const Point cq{coef * rx * p.y / ry, -coef * ry * p.x / rx};
    const Point mid = 0.5 * (from + to);
    const Point centre{cp * cq.x - sp * cq.y + mid.x, sp * cq.x + cp * cq.y + mid.y};
    auto angle = [](Point u, Point v) { return std::atan2(cross(u, v), dot(u, v)); };
    const Point v1{(p.x - cq.x) / rx, (p.y - cq.y) / ry};
    const Point v2{(-p.x - cq.x) / rx, (-p.y - cq.y) / ry};
    const double theta = angle({1, 0}, v1);
    double delta = angle(v1, v2);
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    // The unit circle mapped onto the arc in the output: a chord of parameter step s strays at
    // most stretch * (1 - cos(s / 2)) from it.
    const Affine ellipse = m * Affine{cp * rx, sp * rx, -sp * ry, cp * ry, centre.x, centre.y};
    const double stretch = ellipse.largest_stretch();
    double s = kPi / 2;
    if (stretch > tolerance) s = std::min(s, 2 * std::acos(1 - tolerance / stretch));
    const double pieces = std::ceil(std::fabs(delta) / s - 1e-9);
    const int n = static_cast<int>(std::clamp(pieces, 1.0, 1e7));
    for (int i = 1; i < n; ++i) {
        const double t = theta + delta * i / n;
        out.push_back(ellipse({std::cos(t), std::sin(t)}));
    }
    out.push_back(m(to));
}

}  // namespace kora::drawing::svg
