// Points, drawn segments and the hard clip window, in plotter units.
#pragma once

namespace kora::plotter {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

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

struct Window {
    double x1, y1, x2, y2;
};

// Cuts a..b to the window (Liang-Barsky). False when nothing of it is inside.
bool clip_to_window(const Window& w, Point& a, Point& b);

}  // namespace kora::plotter
