// SPDX-License-Identifier: MIT
#include "placement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kora::drawing {

namespace {

// Works out where a drawing lands on the paper and moves its points there. A paper name first
// becomes a size with a short and a long side, and the placement picks the orientation. From that,
// place turns the page box, chooses a scale and checks the result against the room inside the
// margins. Only then does it rewrite the strokes, so a refusal leaves them unchanged.
struct Named {
    const char* name;
    double short_mm, long_mm;
};
constexpr Named kPapers[] = {
    {"A4", 210, 297}, {"A3", 297, 420}, {"A2", 420, 594}, {"A1", 594, 841}, {"A0", 841, 1189},
    // ANSI: letter, ledger, and their doubles, in inches
    {"A", 8.5 * 25.4, 11 * 25.4}, {"B", 11 * 25.4, 17 * 25.4}, {"C", 17 * 25.4, 22 * 25.4},
    {"D", 22 * 25.4, 34 * 25.4},  {"E", 34 * 25.4, 44 * 25.4},
};
// What a quarter-micron of rounding may make of a drawing that fits exactly.
constexpr double kSlackMm = 0.01;

std::string mm(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f", v);
    return t;
}

}  // namespace

std::optional<PaperSize> paper_size(std::string_view name) {
    std::string up(name);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Named& n : kPapers)
        if (up == n.name) return PaperSize{n.name, n.short_mm, n.long_mm};
    // WxHmm
    double w = 0, h = 0;
    // The %n count is stored only once the mm suffix has matched, so it stays 0 for 210x297 and
    // falls short of the length for 210x297mmx; both are rejected although two numbers were read.
    int used = 0;
    // The name stays as typed but the sides are sorted: 297x210mm gives short 210 and long 297, so
    // their order does not choose the orientation.
    const std::string text(name);
    if (std::sscanf(text.c_str(), "%lfx%lfmm%n", &w, &h, &used) == 2 && used == static_cast<int>(text.size()) &&
        w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h) && std::max(w, h) <= 100000)
        return PaperSize{text, std::min(w, h), std::max(w, h)};
    return std::nullopt;
}

Box extent(const Drawing& d) {
    // Starts inside out so that the first point sets all four sides; with no points these extremes
    // must not be returned, hence the flag.
    Box b{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
          std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    bool any = false;
    for (const Stroke& s : d.strokes)
        for (const Point& p : s.points) {
            b.x1 = std::min(b.x1, p.x);
            b.y1 = std::min(b.y1, p.y);
            b.x2 = std::max(b.x2, p.x);
            b.y2 = std::max(b.y2, p.y);
            any = true;
        }
    return any ? b : Box{};
}

std::string size_text(double w, double h, double units_per_mm) {
    return mm(w / units_per_mm) + " x " + mm(h / units_per_mm) + " mm";
}

Placed place(Drawing& d, Box page, const Placement& p, double k) {
    Placed out;
    // Has to be measured here, before the loop at the end overwrites the points.
    if (p.crop) page = extent(d);
    // Turned about the origin, then the turned page's lower-left corner taken as its corner.
    const int turns = ((p.quarter_turns % 4) + 4) % 4;
    auto turn = [turns](Point q) -> Point {
        switch (turns) {
            case 1: return {-q.y, q.x};
            case 2: return {-q.x, -q.y};
            case 3: return {q.y, -q.x};
            default: return q;
        }
    };
    // A turn changes which corner is lower-left, so they are sorted again: a 100 by 50 page turned
    // once has corners (0, 0) and (-50, 100), so x runs from -50 to 0.
    const Point c1 = turn({page.x1, page.y1}), c2 = turn({page.x2, page.y2});
    const Box turned{std::min(c1.x, c2.x), std::min(c1.y, c2.y), std::max(c1.x, c2.x), std::max(c1.y, c2.y)};

    double scale = p.scale.value_or(1);
    Point at{0, 0};  // where the turned page's lower-left corner goes
    if (p.paper) {
        const double paper_w = (p.portrait ? p.paper->short_mm : p.paper->long_mm) * k;
        const double paper_h = (p.portrait ? p.paper->long_mm : p.paper->short_mm) * k;
        const double m = p.margin_mm * k;
        const double room_w = paper_w - 2 * m, room_h = paper_h - 2 * m;
        const std::string paper_text = p.paper->name + (p.portrait ? " portrait" : " landscape");
        const std::string room_text = size_text(std::max(room_w, 0.0), std::max(room_h, 0.0), k);
        if (room_w <= 0 || room_h <= 0) {
            out.refused = "margins of " + mm(p.margin_mm) + " mm leave no room on " + paper_text;
            return out;
        }
        if (p.fit) {
            if (turned.width() <= 0 && turned.height() <= 0) {
                scale = 1;
            } else {
                // A side of zero length sets no limit, so a horizontal line is fitted by width
                // alone. For 100 by 50 mm on landscape A4 with 10 mm margins, 2.77 and 3.8 give
                // 2.77.
                const double sx = turned.width() > 0 ? room_w / turned.width() : std::numeric_limits<double>::max();
                const double sy = turned.height() > 0 ? room_h / turned.height() : std::numeric_limits<double>::max();
                scale = std::min(sx, sy);
            }
        }
        const double w = turned.width() * scale, h = turned.height() * scale;
        const double slack = kSlackMm * k;
        if (w > room_w + slack || h > room_h + slack) {
            const std::string what = "the drawing, " + size_text(w, h, k) + ", does not fit " + paper_text +
                                     " within " + mm(p.margin_mm) + " mm margins (" + room_text + ")";
            // A scale given by hand, even 1, turns the refusal into a warning.
            if (!p.scale) {
                // Turning swaps the sides compared: 250 by 150 mm misses the 190 by 277 mm inside
                // portrait A4 with 10 mm margins, but fits once turned.
                const bool turning_fits = h <= room_w + slack && w <= room_h + slack;
                out.refused = what + ": --fit or --scale makes it smaller" +
                              (turning_fits ? std::string("; --rotate 90 or ") + (p.portrait ? "--landscape" : "--portrait") +
                                                  " turns it to fit"
                                            : "");
                return out;
            }
            out.overflow = what + ": what lies beyond them is drawn there";
        }
        at = {m, m};
        // When the drawing overflows, the difference is negative and it overhangs equally on both
        // sides.
        if (p.center) at = {m + (room_w - w) / 2, m + (room_h - h) / 2};
    }
    out.scale = scale;
    for (Stroke& s : d.strokes)
        for (Point& q : s.points) {
            const Point t = turn(q);
            q = {at.x + (t.x - turned.x1) * scale, at.y + (t.y - turned.y1) * scale};
        }
    out.page = {at.x, at.y, at.x + turned.width() * scale, at.y + turned.height() * scale};
    return out;
}

}  // namespace kora::drawing
