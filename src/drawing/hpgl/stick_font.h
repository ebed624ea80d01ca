// SPDX-License-Identifier: MIT
// The strokes of label characters: the Hershey simplex roman font of hershey-fonts-data, read
// through libhersheyfont, fitted to the plotter's stick-font cell.
#pragma once
#include <functional>
#include <span>

#include "vectors.h"

namespace kora::hpgl {

// One polyline of a character, in cell units: x 0 to 1 spans the character width (the glyph
// centred on it), y 0 to 1 the cap height above the baseline.
using GlyphStroke = std::function<void(std::span<const Point>)>;

class StickFont {
public:
    // The font, loaded once; nullptr when it cannot be loaded.
    static const StickFont* get();
    // False when the font has no glyph for c; a space draws nothing and is true.
    bool draw(unsigned char c, const GlyphStroke& out) const;
    // The glyph's own width in character widths, as proportional spacing advances by it; 0 when
    // the font has no glyph for c.
    double glyph_width(unsigned char c) const;
    // A cell's width over the cap height: a glyph drawn in a cell of this shape keeps its form.
    static constexpr double kCellAspect = 16.0 / 21;

    explicit StickFont(void* font) : font_(font) {}

private:
    void* font_;
};

}  // namespace kora::hpgl
