// SPDX-License-Identifier: MIT
#pragma once
#include "core/state.h"

namespace kora {

void end_plot(DriverState& st);
void erase_output_file(DriverState& st);
// The driver is being unloaded: an open plot file is closed with what it holds, a spool file
// is deleted.
void unload_plot(DriverState& st);

}  // namespace kora
