// SPDX-License-Identifier: MIT
// An HP-GL file as a Drawing: the interpreter's pen-down vectors collected into strokes, with
// the pen, speed and line type in force, in the file's order.
#pragma once
#include <string_view>

#include "drawing/hpgl/vectors.h"
#include "drawing/strokes/drawing.h"

namespace kora::drawing {

// The sheet the host plays to: P1 and P2 at the origin and an A-size plotter's corner, so that
// files which scale to 10000 by 7500 (gnuplot) land one user unit to a plotter unit.
inline constexpr hpgl::Window kHostSheet{0, 0, 10000, 7500};

// Strokes drawn before any SP have pen 0: the pen in the plotter's hand, which the plot leaves
// as it is. A speed of 0 is the plotter's default (VS without a number).
Drawing read_hpgl(std::string_view text, hpgl::Window sheet = kHostSheet);

}  // namespace kora::drawing
