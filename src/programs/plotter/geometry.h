// SPDX-License-Identifier: MIT
// Points, drawn segments and the hard clip window, in plotter units: the interpreter's points,
// windows and clipper, with what the plotter keeps of its own.
#pragma once
#include "drawing/hpgl/figures.h"
#include "drawing/hpgl/vectors.h"

namespace kora::plotter {

using hpgl::Point;
using hpgl::Window;
using hpgl::clip_segment;

// One stroke of a pen on the paper. A zero-length segment is a dot.
struct Segment {
    Point a;
    Point b;
    int pen = 1;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct ClipLimits {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    friend bool operator==(const ClipLimits&, const ClipLimits&) = default;
};

// The roll-fed DraftMaster's hard clip: its 47568-unit frame centred on the origin.
inline constexpr ClipLimits kDefaultClip{-23784, -17685, 23784, 17685};

}  // namespace kora::plotter
