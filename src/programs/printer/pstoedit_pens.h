// SPDX-License-Identifier: MIT
// pstoedit's HP-GL names no colours: with its colour table (-pencolorsfromfile) each pen number
// stands for the table's colour nearest the drawing's. The printer's colour choices are put on
// those: a choice takes the table colour nearest its own; the colours left take the pens left
// in order of first use, as the SVG reader gives them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "drawing/strokes/drawing.h"
#include "drawing/svg/reader.h"

namespace kora::printer {

constexpr const char* kPstoeditColourTable = "/usr/share/pstoedit/drvhpgl.pencolors";

struct TableColour {
    int pen = 0;
    double r = 0, g = 0, b = 0;  // 0 to 1
};

// "ID R G B # comment" lines; comments and blank lines skipped.
std::vector<TableColour> read_colour_table(std::string_view text);

// The drawing's pens (pstoedit's table ids) put on the plotter's pens 1 to `pens`.
void put_table_pens(drawing::Drawing& d, const std::vector<TableColour>& table,
                    const std::vector<drawing::svg::PenChoice>& choices, int pens);

}  // namespace kora::printer
