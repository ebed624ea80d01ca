// SPDX-License-Identifier: MIT
// The figures a plotter's firmware draws as chords: arcs, three-point arcs, Bezier curves, and
// fills of polygons as parallel strokes.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "vectors.h"

namespace kora::hpgl {

using PointSink = std::function<void(Point)>;
using SegmentSink = std::function<void(Point, Point)>;

inline constexpr double kDefaultChordDegrees = 5;
inline constexpr double kMinChordDegrees = 0.5;
inline constexpr double kMaxChordDegrees = 180;

// The chord points of an arc about `centre` from `start` through `sweep` degrees (counter-
// clockwise when positive, at most one turn), after the start: the last one is the arc's end.
void arc_points(Point centre, Point start, double sweep, double chord, const PointSink& out);

// The circle through a, m and b: its centre and the sweep from a to b through m. False when the
// three points are on one line.
bool arc_through(Point a, Point m, Point b, Point& centre, double& sweep);

// Points of a cubic Bezier curve after p0, flat within `tolerance`; the last one is p3.
void bezier_points(Point p0, Point p1, Point p2, Point p3, double tolerance, const PointSink& out);

struct Hatch {
    double angle = 0;      // degrees, counter-clockwise from +x
    double spacing = 0;    // between strokes, plotter units
    Point anchor;          // a stroke passes through it
    bool nonzero = false;  // winding rule; even-odd otherwise
    bool alternate = true; // strokes back and forth, as a pen fills
};

// Cuts a..b to the window (Liang-Barsky). False when nothing of it is inside.
bool clip_segment(const Window& w, Point& a, Point& b);

// Strokes filling the polygon of closed rings. At most `max_strokes`: false when more were needed.
bool hatch_polygon(const std::vector<std::vector<Point>>& rings, const Hatch& h, size_t max_strokes,
                   const SegmentSink& out);

}  // namespace kora::hpgl
