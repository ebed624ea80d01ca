// SPDX-License-Identifier: MIT
// Finding the resident driver at a vector and unloading it, for kora-host --status and --unload.
#pragma once
#include <string>

namespace kora::host {

// Exit codes of --status and --unload.
constexpr int kDriverFound = 0;
constexpr int kNoDriverThere = 1;
constexpr int kDriverStayed = 2;

// A connection to the driver at `vector` (its socket in `path`), or -1 with the reason told on
// standard error.
int connect_driver(unsigned vector, std::string& path);

// Names the driver serving `vector` (pid, socket) on standard output.
int show_status(unsigned vector);

// Sends the driver at `vector` SIGTERM and waits up to `wait_ms` until its socket is gone.
int unload_driver(unsigned vector, int wait_ms);

}  // namespace kora::host
