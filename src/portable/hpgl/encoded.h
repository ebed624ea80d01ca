// SPDX-License-Identifier: MIT
// HP-GL/2 encoded polylines in seven-bit mode ("PE7").
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

void encode_number(DriverState& st, int32_t value);
void encode_delta_pair(DriverState& st, uint16_t a, uint16_t b);
// The encoded branch of plot_motion for moves and draws.
void encoded_motion(DriverState& st, uint16_t type, uint16_t x, uint16_t y);
// A lift inside an open encoded instruction.
void encoded_lift(DriverState& st);

}  // namespace kora
