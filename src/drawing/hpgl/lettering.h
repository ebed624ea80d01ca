// SPDX-License-Identifier: MIT
// Lettering in the stick font, placed as a plotter places a label: a character's width and cap
// height, the step from one character to the next, the direction of the line, the slant and the
// label origin. The interpreter draws LB and SM with it; other readers may letter with it too.
#pragma once
#include <cstddef>
#include <string_view>

#include "stick_font.h"
#include "vectors.h"

namespace kora::hpgl {

struct Lettering {
    double width = 0, height = 0;  // a character's width and cap height, plotter units
    double advance = 0;            // from one character's start to the next one's
    Point direction{1, 0};         // unit vector along the line
    double slant = 0;              // tangent of the characters' lean
    int origin = 1;                // label origin: 1 to 9, or 11 to 19 offset by half a character
    bool proportional = false;     // each character as wide as its glyph, not a cell
};

// A run of characters on one line whose label origin stands at `at`: where its first character
// starts, and where the pen stands after it.
struct RunPlace {
    Point first;
    Point end;
};
RunPlace place_run(std::string_view run, const Lettering& l, Point at);

// How far the pen moves for character c: `advance` in fixed spacing; in proportional spacing
// the glyph's share of it.
double character_advance(unsigned char c, const Lettering& l);

// Where the k-th character of a run starts: the first's start moved on by the advances before it.
Point character_start(const RunPlace& run, const Lettering& l, std::string_view text, size_t k);

// The strokes of character c whose cell starts at `start`, in plotter units. False when the font
// cannot be loaded or has no glyph for c.
bool letter_strokes(unsigned char c, const Lettering& l, Point start, const GlyphStroke& out);

}  // namespace kora::hpgl
