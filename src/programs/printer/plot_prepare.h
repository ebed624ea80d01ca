// SPDX-License-Identifier: MIT
// A job's file made into the requests a printer's driver is given: read by its kind, placed on
// the job's media (fitted or as it is), a roll's LongPlot answered, played. Jobs and the web
// page's previews both go through here, so a preview shows what the job will plot.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "drawing/play/requests.h"
#include "job_file.h"
#include "placement.h"

namespace kora::printer {

// What the plotter takes, as far as placing a drawing goes.
struct PlotterReach {
    uint16_t model_flags = 0;
    double area_x = 0, area_y = 0;  // the plotting area, plotter units
    int max_pen = 8;
    double units_per_inch = 1016;  // 1021 on the 7475
};

struct PlotChoices {
    std::string media;      // PWG name
    bool fit = false;       // print-scaling fit: scaled into the sheet's plotting area
    int quarter_turns = 0;  // counterclockwise, as kora-host's --rotate (orientation-requested)
    double margin_mm = 10;  // kept clear inside the sheet's edges
};

struct PreparedPlot {
    std::string error;            // why it cannot be plotted; empty when it can
    bool document_error = false;  // the error is the document's (unreadable, not a drawing)
    bool raster_left_out = false;
    std::vector<std::string> notes;   // what the reader or the placement has to tell (SVG)
    std::vector<std::string> report;  // the drawing's size and place on the sheet, which pen draws what
    Sheet sheet;
    std::deque<std::string> answers;  // the driver's line questions, answered in order
    int longplot_scale = 0;           // a LongPlot's host unit in plotter units; 0: a sheet
    drawing::Requests plot;
};

PreparedPlot prepare_plot(const std::string& path, const JobLimits& limits, const PlotChoices& choices,
                          const PlotterReach& reach);

}  // namespace kora::printer
