// SPDX-License-Identifier: MIT
// Plotter initialisation and the hard clip query ("OH;").
#pragma once

#include "core/state.h"

namespace kora {

void init_plotter(DriverState& st);
void query_hard_clip(DriverState& st);
void parse_clip_limits(DriverState& st, const char* text);

}  // namespace kora
