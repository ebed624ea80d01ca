// SPDX-License-Identifier: MIT
// Pen state and the pen-motion generator (standard, LongPlot and encoded forms).
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

uint16_t pen_to_up(DriverState& st);
uint16_t pen_to_down(DriverState& st);
void plot_motion(DriverState& st, uint16_t type, uint16_t x, uint16_t y);

}  // namespace kora
