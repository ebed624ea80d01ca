// SPDX-License-Identifier: MIT
#include "file_plot.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "drawing/optimize/optimize.h"
#include "drawing/play/hpgl_drawing.h"

namespace kora::drawing {

namespace {

// Turns the text of a plot file into the requests for one plot, plus lines that tell the user what
// will be drawn. Both kinds of file become a Drawing and a page box in plotter units; from there
// they share the code for placing, optimizing, reporting and playing, in that order. These steps
// work on the same drawing, so the later ones see its final coordinates. A refusal by the SVG
// reader or by placement returns early, before any requests are made.
std::string mm(double units, double k) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f", units / k);
    return t;
}

std::string where(const Box& b, double k) { return mm(b.x1, k) + ", " + mm(b.y1, k) + " mm"; }

}  // namespace

FilePlot plot_file(std::string_view text, const PlotSettings& s) {
    FilePlot out;
    // With the default 1016 units per inch this is 40 units per millimetre.
    const double k = s.plotter.units_per_inch / 25.4;
    Box page;
    const char* page_is = "its page";
    std::vector<svg::PenUse> pens;
    if (s.kind == FileKind::kSvg) {
        svg::Options o = s.svg;
        o.units_per_mm = k;
        o.pens = s.plotter.pens;
        svg::Result r = svg::read_svg(text, o);
        if (!r.refused.empty()) {
            out.refused = r.refused;
            return out;
        }
        out.drawing = std::move(r.drawing);
        out.notes = std::move(r.notes);
        pens = std::move(r.pens);
        if (r.page_width > 0 || r.page_height > 0) {
            page = {0, 0, r.page_width, r.page_height};
        } else {
            page = extent(out.drawing);
            page_is = "its strokes; the file gives no page size";
        }
        // Pen by pen, so that each is picked up once; within a pen, the file's order.
        std::stable_sort(out.drawing.strokes.begin(), out.drawing.strokes.end(),
                         [](const Stroke& a, const Stroke& b) { return a.pen < b.pen; });
    } else {
        out.drawing = read_hpgl(text);
        // The file's own coordinate frame: its page runs from the origin to its strokes.
        const Box e = extent(out.drawing);
        // Blank space between the origin and the strokes counts as page: strokes from (1000, 1000)
        // to (5000, 3000) give a page of 5000 by 3000, and negative coordinates widen it the other
        // way.
        page = {std::min(0.0, e.x1), std::min(0.0, e.y1), std::max(0.0, e.x2), std::max(0.0, e.y2)};
        page_is = "from the origin to its strokes";
    }
    if (s.placement.crop) page_is = "its strokes";
    // Taken before place rewrites the points, so the report gives the size before turning and
    // scaling.
    const Box before = s.placement.crop ? extent(out.drawing) : page;

    if (s.kind == FileKind::kSvg || s.placed) {
        const Placed placed = place(out.drawing, page, s.placement, k);
        if (!placed.refused.empty()) {
            out.refused = placed.refused;
            return out;
        }
        if (!placed.overflow.empty()) out.notes.push_back(placed.overflow);
        out.report.push_back("drawing: " + size_text(before.width(), before.height(), k) + " (" + page_is + ")");
        std::string on = s.placement.paper ? "on " + s.placement.paper->name +
                                                 (s.placement.portrait ? " portrait" : " landscape")
                                           : "on the plotter";
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.4g", placed.scale);
        out.report.push_back(on + ": " + size_text(placed.page.width(), placed.page.height(), k) + " at " +
                             where(placed.page, k) + (placed.scale != 1 ? std::string(" (scale ") + scale + ")" : ""));
    }
    if (s.optimize.value_or(s.kind == FileKind::kSvg)) {
        OptimizeOptions how;
        // Optimizing follows placing, so the tolerance holds at the plotted size: 0.05 mm at 40
        // units per millimetre is 2 units.
        how.tolerance = s.optimize_tolerance_mm * k;
        how.finish = how.start;  // the end of the plot takes the pen home
        optimize(out.drawing, how);
    }
    if (!out.drawing.strokes.empty()) {
        const Box ink = extent(out.drawing);
        out.report.push_back("strokes: " + size_text(ink.width(), ink.height(), k) + " at " + where(ink, k));
    } else if (s.kind == FileKind::kSvg) {
        out.notes.push_back("nothing to draw");
    }
    // Which pen draws what, the first few of each by name.
    constexpr size_t kNamed = 4;
    // The map lists the pens in ascending order; an HP-GL file leaves pens empty and so gets no
    // such lines.
    std::map<int, std::vector<std::string>> by_pen;
    for (const svg::PenUse& p : pens) by_pen[p.pen].push_back(p.what);
    for (const auto& [pen, what] : by_pen) {
        std::string line = "pen " + std::to_string(pen) + ": ";
        // With six names the line shows the first four, then "and 2 more".
        for (size_t i = 0; i < what.size() && i < kNamed; ++i) line += (i > 0 ? ", " : "") + what[i];
        if (what.size() > kNamed) line += " and " + std::to_string(what.size() - kNamed) + " more";
        out.report.push_back(line);
    }
    // Comes last because the requests must follow the strokes' final positions and order.
    out.requests = play(out.drawing);
    return out;
}

}  // namespace kora::drawing
