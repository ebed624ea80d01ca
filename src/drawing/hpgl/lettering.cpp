// SPDX-License-Identifier: MIT
#include "lettering.h"

#include <vector>

namespace kora::hpgl {

namespace {

// A proportional character's width in character widths; a cell (1.5) without its glyph.
double glyph_share(unsigned char c) {
    const StickFont* font = StickFont::get();
    const double g = font != nullptr ? font->glyph_width(c) : 0;
    return g > 0 ? g : 1.5;
}

// From the run's first character's start to the k-th one's.
double along(std::string_view text, const Lettering& l, size_t k) {
    if (!l.proportional) return l.advance * static_cast<double>(k);
    double sum = 0;
    for (size_t i = 0; i < k && i < text.size(); ++i) sum += character_advance(static_cast<unsigned char>(text[i]), l);
    return sum;
}

}  // namespace

double character_advance(unsigned char c, const Lettering& l) {
    return l.proportional ? l.advance * glyph_share(c) / 1.5 : l.advance;
}

RunPlace place_run(std::string_view run, const Lettering& l, Point at) {
    const Point d = l.direction;
    const Point nrm{-d.y, d.x};
    const double w = l.width, h = l.height;
    const size_t count = run.size();
    // From the first character's start to the last one's end.
    double length = count == 0 ? 0 : along(run, l, count - 1) + w;
    if (l.proportional && count > 0) length += w * (glyph_share(static_cast<unsigned char>(run.back())) - 1);
    const int o = l.origin > 10 ? l.origin - 10 : l.origin;
    const int column = (o - 1) / 3, row = (o - 1) % 3;  // left, centre, right; bottom, middle, top
    double du = column == 0 ? 0 : column == 1 ? -length / 2 : -length;
    double dv = row == 0 ? 0 : row == 1 ? -h / 2 : -h;
    if (l.origin > 10) {  // offset by half a character away from the point
        du += column == 0 ? w / 2 : column == 2 ? -w / 2 : 0;
        dv += row == 0 ? h / 2 : row == 2 ? -h / 2 : 0;
    }
    const Point first{at.x + du * d.x + dv * nrm.x, at.y + du * d.y + dv * nrm.y};
    const double end = along(run, l, count);
    return {first, {first.x + end * d.x - du * d.x - dv * nrm.x, first.y + end * d.y - du * d.y - dv * nrm.y}};
}

Point character_start(const RunPlace& run, const Lettering& l, std::string_view text, size_t k) {
    const double a = along(text, l, k);
    return {run.first.x + a * l.direction.x, run.first.y + a * l.direction.y};
}

bool letter_strokes(unsigned char c, const Lettering& l, Point start, const GlyphStroke& out) {
    const StickFont* font = StickFont::get();
    if (font == nullptr) return false;
    const Point d = l.direction;
    const Point nrm{-d.y, d.x};
    const double w = l.width, h = l.height;
    // A proportional glyph starts its own width, not a cell centred on the character width.
    const double shift = l.proportional ? glyph_share(c) / 2 - 0.5 : 0;
    std::vector<Point> pts;
    return font->draw(c, [&](std::span<const Point> line) {
        pts.clear();
        for (Point q : line) {
            const double x = l.proportional ? q.x + shift : q.x;
            const double u = x * w + l.slant * q.y * h, v = q.y * h;
            pts.push_back({start.x + u * d.x + v * nrm.x, start.y + u * d.y + v * nrm.y});
        }
        if (pts.size() == 1) pts.push_back(pts.front());  // a dot
        out(pts);
    });
}

}  // namespace kora::hpgl
