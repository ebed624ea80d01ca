// SPDX-License-Identifier: MIT
// Pen, pen speed and line type instructions, within the chosen model's limits.
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

void select_pen(DriverState& st, int16_t n);
void set_pen_speed(DriverState& st, int16_t n);
void set_line_type(DriverState& st, int16_t n);

}  // namespace kora
