// SPDX-License-Identifier: MIT
// Draws the pages of a plot as one SVG picture: pages one below the other, each pen in its own
// colour, coordinates in plotter units (40 to the millimetre) with y upwards as on the paper.
#pragma once
#include <span>
#include <string>

#include "hpgl_reader.h"

namespace kora::plotter {

// The SVG colour of a pen; pens 1 to 8 have colours of their own, further pens repeat them.
const char* pen_colour(int pen);

std::string render_svg(std::span<const Page> pages);

}  // namespace kora::plotter
