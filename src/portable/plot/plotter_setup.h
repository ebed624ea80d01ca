// SPDX-License-Identifier: MIT
// Plotter initialisation and the hard clip query ("OH;").
#pragma once

#include "core/state.h"

namespace kora {

void init_plotter(DriverState& st);
// After the port was opened anew in the middle of a plot: the set-up again, and on a standard
// sheet the pen, speed and line type in force, then the pen up at the last point sent. The
// instruction that was cut off is not continued; the next motion starts a new one.
void set_up_plotter_again(DriverState& st);
void query_hard_clip(DriverState& st);
void parse_clip_limits(DriverState& st, const char* text);

}  // namespace kora
