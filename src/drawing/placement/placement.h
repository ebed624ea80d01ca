// SPDX-License-Identifier: MIT
// A drawing placed on the plotter's paper: a paper size and orientation, margins, fitted,
// centred, scaled or turned by quarter turns; a drawing that does not fit is refused unless
// it is fitted or scaled by hand.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "drawing/strokes/drawing.h"

namespace kora::drawing {

struct PaperSize {
    std::string name;  // "A4", "210x297mm"
    double short_mm = 0, long_mm = 0;
};

// A4, A3, A2, A1, A0, A, B, C, D, E (ANSI, in either case) or WxHmm; empty when it is none.
std::optional<PaperSize> paper_size(std::string_view name);

struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width() const { return x2 - x1; }
    double height() const { return y2 - y1; }
};

// The strokes' extent; an empty drawing's is the 0 by 0 box at the origin.
Box extent(const Drawing& d);

struct Placement {
    std::optional<PaperSize> paper;  // none: the page's lower-left corner at the origin
    bool portrait = false;           // landscape: the paper's long side along x
    double margin_mm = 10;
    bool fit = false;     // the largest size inside the margins, aspect kept
    bool center = false;  // in the middle of what the margins leave
    std::optional<double> scale;
    int quarter_turns = 0;  // counterclockwise
    bool crop = false;      // the strokes' extent is the drawing's size, not its page
};

struct Placed {
    std::string refused;  // why it is not placed; the drawing is then left as it was
    Box page;             // the drawing's size box on the plotter, plotter units
    double scale = 1;
    std::string overflow;  // placed by hand (--scale) beyond the margins: what to tell
};

// Moves the drawing, whose page is `page` in plotter units (its lower-left corner at the origin
// as read), to where `p` puts it; units_per_mm converts the paper's millimetres.
Placed place(Drawing& d, Box page, const Placement& p, double units_per_mm);

// "180.0 x 120.0 mm"
std::string size_text(double width_units, double height_units, double units_per_mm);

}  // namespace kora::drawing
