// SPDX-License-Identifier: MIT
// kora-plotter's two ways of running: a plotter on a pseudo-terminal, and drawing a plot file.
#pragma once
#include "options.h"

namespace kora::plotter {

// Returns the exit status.
int run_plotter(const Options& options);
int run_render(const Options& options);

}  // namespace kora::plotter
