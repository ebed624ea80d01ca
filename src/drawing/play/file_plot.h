// SPDX-License-Identifier: MIT
// A file as kora-host plays it: read (HP-GL or SVG), placed on the paper, its colours put on
// pens and its strokes drawn pen by pen, then played as one plot of requests. kora-printer
// plays its jobs through the same path.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/kind/file_kind.h"
#include "drawing/placement/placement.h"
#include "drawing/play/requests.h"
#include "drawing/svg/reader.h"

namespace kora::drawing {

struct Plotter {
    double units_per_inch = 1016;  // 1021 on the 7475
    int pens = 8;
};

struct PlotSettings {
    FileKind kind = FileKind::kHpgl;  // kSvg, else HP-GL
    Plotter plotter;
    // An HP-GL file keeps its own coordinates unless something places it.
    bool placed = false;
    // Strokes joined and ordered for the least pen-up travel; unset: SVG yes, HP-GL no (a file's
    // order may be meant: a pen that must dry, a fill before its outline).
    std::optional<bool> optimize;
    double optimize_tolerance_mm = 0.05;  // how far an optimised stroke may move: what a pen's width hides
    Placement placement;
    // SVG only: units and pens come from the plotter.
    svg::Options svg;
};

struct FilePlot {
    std::string refused;  // why nothing is to be sent; empty when requests holds the plot
    Requests requests;
    Drawing drawing;                  // as placed, in plot order
    std::vector<std::string> report;  // the drawing's size and place, which pen draws what
    std::vector<std::string> notes;   // what the user should know before it plots
};

FilePlot plot_file(std::string_view text, const PlotSettings& settings);

}  // namespace kora::drawing
