// SPDX-License-Identifier: MIT
// What the HP-GL interpreter hands on: pen motions in plotter units, with the pen, speed and
// line type in force, and the names of what it did not draw.
#pragma once
#include <array>
#include <string>

namespace kora::hpgl {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Window {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Gaps and dashes of a user-defined pattern (UL) at most.
inline constexpr int kMaxPatternElements = 20;

// An LT instruction as it stands, with the pattern it draws: solid, dots (LT0) or pattern 1 to
// 8, negative for adaptive.
struct LineStyle {
    bool solid = true;
    int pattern = 0;
    double percent = 4.0;  // pattern length as LT gave it: % of the P1-P2 diagonal, or mm
    double period = 0;     // the pattern length in plotter units, as P1 and P2 stand now
    bool in_mm = false;    // LT n,length,1
    bool user_defined = false;  // the pattern is one UL defined, not the built-in one
    // Draw, gap, draw... as fractions of the pattern length; none: no such pattern (LT7 or LT8
    // that UL has not defined).
    std::array<double, kMaxPatternElements> elements{};
    int element_count = 0;
    friend bool operator==(const LineStyle&, const LineStyle&) = default;
};

// Receives the plot. draw_to always starts where the last move_to or draw_to ended.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void move_to(Point to) = 0;  // pen up, to the point
    virtual void draw_to(Point to) = 0;  // pen down, to the point; a dot when it is already there
    virtual void lift() {}               // pen up where it is
    virtual void select_pen(int) {}
    virtual void pen_speed(double) {}     // 0: the plotter's default
    virtual void line_type(const LineStyle&) {}
    virtual void advance_frame() {}
    virtual void advance_page() {}
    virtual void query_clip() {}
    // Once for each kind of thing not drawn, e.g. "XY (unknown)".
    virtual void not_drawn(const std::string&) {}
};

}  // namespace kora::hpgl
