// SPDX-License-Identifier: MIT
// The geometry of the SVG reader: affine maps, and curves turned into the fewest straight
// pieces that stay within a tolerance of them.
#pragma once
#include <vector>

#include "drawing/hpgl/vectors.h"

namespace kora::drawing::svg {

using hpgl::Point;

// x' = a x + c y + e, y' = b x + d y + f: SVG's matrix(a b c d e f).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point operator()(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This map after `inner`: (m * inner)(p) = m(inner(p)).
    Affine operator*(const Affine& inner) const;
    // How much lengths grow, on average over directions: the square root of the determinant.
    double scale() const;
    // The largest factor by which a length grows.
    double largest_stretch() const;
};

// Appends the points after p0 of a cubic Bezier curve, each piece a chord that stays within
// `tolerance` of the curve; p3 is the last one appended.
void flatten_cubic(Point p0, Point p1, Point p2, Point p3, double tolerance, std::vector<Point>& out);

// An SVG elliptical arc from `from` to `to` in user space (radii, x-axis rotation in degrees,
// the two flags), appended as points mapped by `m`, after m(from) and ending with m(to);
// `tolerance` is in the mapped space. Radii too small for the ends are grown, a zero radius is
// a straight line, as SVG says.
void flatten_arc(Point from, double rx, double ry, double rotation, bool large_arc, bool sweep, Point to,
                 const Affine& m, double tolerance, std::vector<Point>& out);

}  // namespace kora::drawing::svg
