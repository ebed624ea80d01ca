// SPDX-License-Identifier: MIT
// The resident loop: exchange with the host, serve one request by its code, exchange again.
#pragma once
#include "core/state.h"

namespace kora {

// Serves st.request by its code; codes outside 1 to 9 are ignored.
void dispatch_request(DriverState& st);
// Serves st.request as the resident loop does: what it sends to a file is written once, at
// its end.
void serve_request(DriverState& st);
// Runs until the platform says the driver is to unload; then the plot's files are dealt with.
void request_loop(DriverState& st);

}  // namespace kora
