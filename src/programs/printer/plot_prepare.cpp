// SPDX-License-Identifier: MIT
#include "plot_prepare.h"

#include <algorithm>
#include <cstdlib>

#include "core/models.h"
#include "drawing/placement/placement.h"
#include "drawing/play/file_plot.h"

namespace kora::printer {

namespace {

// An SVG job as kora-host plays a file with --paper (and --fit): placed on the job's sheet,
// the long side along x, its colours on the printer's pens.
std::string place_svg(JobDrawing& jd, const Sheet& sheet, const JobLimits& limits, const PlotChoices& choices,
                      const PlotterReach& reach, PreparedPlot& p) {
    drawing::PlotSettings s;
    s.kind = drawing::FileKind::kSvg;
    s.plotter = {reach.units_per_inch, reach.max_pen};
    if (sheet.width_mm > 0) s.placement.paper = drawing::PaperSize{sheet.name, sheet.height_mm, sheet.width_mm};
    s.placement.margin_mm = sheet.margin_mm;
    s.placement.fit = choices.fit;
    s.placement.quarter_turns = choices.quarter_turns;
    s.svg.pen_choices = limits.pen_map;
    drawing::FilePlot plot = drawing::plot_file(jd.svg, s);
    if (!plot.refused.empty()) {
        // kora-host's options in the advice mean nothing to a printer's user: the job's own.
        std::string why = plot.refused;
        if (const size_t hint = why.find(": --fit"); hint != std::string::npos)
            why = why.substr(0, hint) + ": print-scaling fit makes it smaller";
        return "The SVG drawing is not plotted: " + why + ".";
    }
    jd.drawing = std::move(plot.drawing);
    p.notes = std::move(plot.notes);
    p.report = std::move(plot.report);
    p.plot = std::move(plot.requests);
    return {};
}

// HP-GL and pstoedit's drawings keep their coordinates; turned, as kora-host --rotate turns
// them, about their page from the origin to the strokes, which then starts at the origin again.
void turn(drawing::Drawing& d, int quarter_turns, double units_per_mm) {
    if (quarter_turns % 4 == 0) return;
    const drawing::Box e = drawing::extent(d);
    const drawing::Box page{std::min(0.0, e.x1), std::min(0.0, e.y1), std::max(0.0, e.x2), std::max(0.0, e.y2)};
    drawing::Placement how;
    how.quarter_turns = quarter_turns;
    drawing::place(d, page, how, units_per_mm);
}

}  // namespace

PreparedPlot prepare_plot(const std::string& path, const JobLimits& limits, const PlotChoices& choices,
                          const PlotterReach& reach) {
    PreparedPlot p;
    JobLimits job_limits = limits;
    job_limits.max_pen = reach.max_pen;
    JobDrawing jd = read_job_file(path, job_limits);
    if (!jd.error.empty()) {
        p.error = jd.error;
        p.document_error = true;
        return p;
    }
    p.raster_left_out = jd.raster_left_out;
    p.sheet = sheet_of_media(choices.media);
    p.sheet.margin_mm = choices.margin_mm;
    const bool svg = jd.kind == drawing::FileKind::kSvg;
    // HP-GL names its pens itself; the others' colours follow the printer's map.
    if (jd.kind != drawing::FileKind::kHpgl && !limits.pen_map_error.empty()) {
        p.error = limits.pen_map_error;
        return p;
    }
    if (svg) {
        p.error = place_svg(jd, p.sheet, limits, choices, reach, p);
        if (!p.error.empty()) {
            p.document_error = true;
            return p;
        }
    } else {
        const double units_per_mm = reach.units_per_inch / 25.4;
        turn(jd.drawing, choices.quarter_turns, units_per_mm);
        if (choices.fit) fit_to_sheet(jd.drawing, p.sheet, reach.area_x, reach.area_y);
        if (!jd.drawing.strokes.empty()) {
            const drawing::Box ink = drawing::extent(jd.drawing);
            p.report.push_back("strokes: " + drawing::size_text(ink.width(), ink.height(), units_per_mm));
        }
    }
    bool longplot = false;
    if ((reach.model_flags & CAP_LONG_AXIS) != 0) {
        p.answers = longplot_answers(jd.drawing, p.sheet, p.error);
        if (!p.error.empty()) return p;
        if (p.answers.size() == 2) {
            p.longplot_scale = longplot_scale(std::atoi(p.answers[1].c_str()));
            to_longplot_units(jd.drawing, p.longplot_scale);
            longplot = true;
        }
    }
    // A LongPlot's host units are the placed drawing's, made coarser: played again.
    if (!svg || longplot) p.plot = drawing::play(jd.drawing);
    return p;
}

}  // namespace kora::printer
