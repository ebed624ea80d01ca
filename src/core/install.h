// Installation: the program's entry as a command. Banner, model menu, command line, then
// resident behind the request loop.
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

// Runs installation and, when it succeeds, the request loop. Returns the process's exit code,
// which is 0 on every way out.
int install_driver(DriverState& st, int argc, const char* const* argv);
uint16_t calibrate_timeout(DriverState& st);
// False when the help file is missing (its texts have been shown).
bool show_help(DriverState& st);

}  // namespace kora
