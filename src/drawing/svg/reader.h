// SPDX-License-Identifier: MIT
// SVG drawings as strokes in plotter units: the geometry of SVG 1.1 as browsers draw it (paths,
// shapes, groups, transforms, use, viewports, text in the Hershey stick font), each shape drawn
// by its outline on the pen of its stroke colour, else its fill colour, or of its Inkscape
// layer. Files come from anywhere: entities, references to other files and work beyond what
// the file's size can ask for are refused.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "drawing/strokes/drawing.h"

namespace kora::drawing::svg {

// --pen KEY=N: a colour (any SVG colour: red, #c00, rgb(...)) or, by layer, a layer's label.
struct PenChoice {
    std::string key;
    int pen = 1;
};

struct Options {
    double units_per_mm = 1016 / 25.4;  // plotter units
    double tolerance_mm = 0.05;         // how far a straight piece may stray from its curve
    double hatch_mm = 0;                // line spacing that fills are hatched with; 0: outlined only
    int pens = 8;                       // the plotter's pens, 1 to pens
    bool pens_by_layer = false;         // Inkscape layers instead of colours choose the pens
    std::vector<PenChoice> pen_choices;
};

// What went to one pen, in order of first appearance: "#cc0000", or "layer 2 'Outline'".
struct PenUse {
    std::string what;
    int pen = 1;
};

struct Result {
    std::string refused;  // why nothing can be drawn (unsafe, not SVG, too much); empty when read
    Drawing drawing;      // plotter units, x right and y up, the page's lower-left corner at 0,0
    // The page (width, height, viewBox) in plotter units; 0 by 0 when the file gives none.
    double page_width = 0, page_height = 0;
    std::vector<PenUse> pens;
    std::vector<std::string> notes;  // worth telling but drawn (more colours than pens)
};

Result read_svg(std::string_view text, const Options& options);

// The colour `text` names as SVG reads it, as "#rrggbb"; empty when it names none.
std::string colour_key(std::string_view text);

}  // namespace kora::drawing::svg
