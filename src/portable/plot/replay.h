// SPDX-License-Identifier: MIT
#pragma once
#include "core/state.h"

namespace kora {

void replay_longplot(DriverState& st);
void wait_for_dry_ink(DriverState& st);

}  // namespace kora
