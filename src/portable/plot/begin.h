// SPDX-License-Identifier: MIT
#pragma once
#include "core/state.h"

namespace kora {

void begin_plot(DriverState& st);

}  // namespace kora
