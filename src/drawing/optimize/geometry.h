// SPDX-License-Identifier: MIT
// Our points as Boost.Geometry sees them, and the rtree the steps index ends and segments in.
#pragma once
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/register/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "drawing/strokes/drawing.h"

BOOST_GEOMETRY_REGISTER_POINT_2D(kora::drawing::Point, double, boost::geometry::cs::cartesian, x, y)

namespace kora::drawing::detail {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using Box = bg::model::box<Point>;
using Linestring = bg::model::linestring<Point>;
// rstar packs well when built from a whole range, which every step does.
using Params = bgi::rstar<16>;

inline Box box_around(Point p, double r) { return Box{{p.x - r, p.y - r}, {p.x + r, p.y + r}}; }

}  // namespace kora::drawing::detail
