// SPDX-License-Identifier: MIT
// A drawing as strokes in plotter units, in plot order: what the readers make of a file, what
// the optimiser reorders and placement moves, and what kora-host plays as requests.
#pragma once
#include <string>
#include <vector>

#include "drawing/hpgl/vectors.h"

namespace kora::drawing {

using hpgl::LineStyle;
using hpgl::Point;

struct Stroke {
    int pen = 1;                // 0: none asked for, the pen in the plotter's hand (HP-GL before SP)
    double speed = 0;           // pen-down speed, cm/s; 0: the plotter's default
    LineStyle style;            // solid unless a line type is in force
    std::vector<Point> points;  // drawn with the pen down from the first to the last; one: a dot
};

struct Drawing {
    std::vector<Stroke> strokes;
    std::vector<std::string> not_drawn;  // once per kind, in order of first appearance
};

}  // namespace kora::drawing
