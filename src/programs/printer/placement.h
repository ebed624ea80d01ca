// SPDX-License-Identifier: MIT
// A job's drawing on the job's media: as it is (print-scaling none, as kora-host plays it) or
// fitted to the sheet's plotting area; and a roll's LongPlot, answered from the drawing's length.
#pragma once
#include <deque>
#include <string>

#include "drawing/strokes/drawing.h"

namespace kora::printer {

struct Sheet {
    double width_mm = 0;    // across the plotter's x axis (the media's longer side)
    double height_mm = 0;
    double margin_mm = 10;  // the hard clip limits, about this far inside the edges
    bool roll = false;      // roll media: the length is the drawing's own
    std::string name;       // as people call it: "A4", "Letter"
};

// A PWG media name as the plotter lays it: the long side along x.
Sheet sheet_of_media(const std::string& pwg_name);

// Scales the drawing uniformly into the sheet's plotting area, its lower left corner at the
// plotting area's origin, no larger than `area_x` by `area_y` plotter units.
void fit_to_sheet(drawing::Drawing& d, const Sheet& sheet, double area_x, double area_y);

// What a roll-fed plotter's LongPlot questions are answered with: "L" and the length in inches
// for a drawing longer than a sheet's 64 inches (at most 600), else "S". `error` is set for a
// drawing longer than a LongPlot takes.
std::deque<std::string> longplot_answers(const drawing::Drawing& d, const Sheet& sheet, std::string& error);

// A LongPlot's host units are `scale` plotter units and read as unsigned words: the drawing in
// those units, with values past 32767 written as the signed words the requests carry.
void to_longplot_units(drawing::Drawing& d, int scale);
// The scale the driver gives a LongPlot of `inches`.
int longplot_scale(int inches);

}  // namespace kora::printer
