// SPDX-License-Identifier: MIT
#include "stick_font.h"

// The library's header declares C functions without extern "C" of its own.
extern "C" {
#include <hersheyfont.h>
}

#include <vector>

namespace kora::hpgl {

namespace {

// Hershey glyph units: capitals stand 21 above the baseline; a capital's body is about 16 wide.
constexpr double kCapHeight = 21;
constexpr double kBodyWidth = 16;  // kCellAspect's 16
constexpr const char* kFontName = "rowmans";

}  // namespace

const StickFont* StickFont::get() {
    // Loaded once for the life of the program and never freed: every interpreter shares it.
    static const StickFont* font = [] {
        hershey_font* hf = hershey_font_load(kFontName);
        return hf != nullptr ? new StickFont(hf) : nullptr;
    }();
    return font;
}

bool StickFont::draw(unsigned char c, const GlyphStroke& out) const {
    if (c == ' ') return true;
    if (c < 0x21 || c > 0x7E) return false;
    hershey_glyph* g = hershey_font_glyph(static_cast<hershey_font*>(font_), c);
    if (g == nullptr || g->width == 0) return false;
    const double centre = g->width / 2.0;
    std::vector<Point> line;
    for (const hershey_path* p = g->paths; p != nullptr; p = p->next) {
        line.clear();
        for (unsigned i = 0; i < p->nverts; ++i)
            line.push_back({0.5 + (p->verts[i].x - centre) / kBodyWidth, p->verts[i].y / kCapHeight});
        if (!line.empty()) out(line);
    }
    return true;
}

double StickFont::glyph_width(unsigned char c) const {
    if (c < 0x20 || c > 0x7E) return 0;
    const hershey_glyph* g = hershey_font_glyph(static_cast<hershey_font*>(font_), c);
    return g != nullptr ? g->width / kBodyWidth : 0;
}

}  // namespace kora::hpgl
