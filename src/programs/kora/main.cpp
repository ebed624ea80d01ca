// SPDX-License-Identifier: MIT
// kora: the resident HP-GL plotter driver.
#include "driver/install.h"
#include "core/state.h"
#include "posix_platform.h"
#include "posix_unload.h"

int main(int argc, char** argv) {
    kora::install_unload_signals();
    static kora::PosixPlatform platform;
    static kora::DriverState state;
    state.sys = &platform;
    return platform.command_ends(kora::install_driver(state, argc, argv));
}
