// SPDX-License-Identifier: MIT
#include "lettering.h"

#include <vector>

namespace kora::hpgl {

RunPlace place_run(size_t count, const Lettering& l, Point at) {
    const Point d = l.direction;
    const Point nrm{-d.y, d.x};
    const double w = l.width, h = l.height, adv = l.advance;
    const double length = count == 0 ? 0 : adv * static_cast<double>(count - 1) + w;
    const int o = l.origin > 10 ? l.origin - 10 : l.origin;
    const int column = (o - 1) / 3, row = (o - 1) % 3;  // left, centre, right; bottom, middle, top
    double du = column == 0 ? 0 : column == 1 ? -length / 2 : -length;
    double dv = row == 0 ? 0 : row == 1 ? -h / 2 : -h;
    if (l.origin > 10) {  // offset by half a character away from the point
        du += column == 0 ? w / 2 : column == 2 ? -w / 2 : 0;
        dv += row == 0 ? h / 2 : row == 2 ? -h / 2 : 0;
    }
    const Point first{at.x + du * d.x + dv * nrm.x, at.y + du * d.y + dv * nrm.y};
    const double end = adv * static_cast<double>(count);
    return {first, {first.x + end * d.x - du * d.x - dv * nrm.x, first.y + end * d.y - du * d.y - dv * nrm.y}};
}

Point character_start(const RunPlace& run, const Lettering& l, size_t k) {
    const double along = l.advance * static_cast<double>(k);
    return {run.first.x + along * l.direction.x, run.first.y + along * l.direction.y};
}

bool letter_strokes(unsigned char c, const Lettering& l, Point start, const GlyphStroke& out) {
    const StickFont* font = StickFont::get();
    if (font == nullptr) return false;
    const Point d = l.direction;
    const Point nrm{-d.y, d.x};
    const double w = l.width, h = l.height;
    std::vector<Point> pts;
    return font->draw(c, [&](std::span<const Point> line) {
        pts.clear();
        for (Point q : line) {
            const double u = q.x * w + l.slant * q.y * h, v = q.y * h;
            pts.push_back({start.x + u * d.x + v * nrm.x, start.y + u * d.y + v * nrm.y});
        }
        if (pts.size() == 1) pts.push_back(pts.front());  // a dot
        out(pts);
    });
}

}  // namespace kora::hpgl
