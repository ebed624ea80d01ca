// kora: the resident HP-GL plotter driver.
#include "core/install.h"
#include "core/state.h"
#include "platform/posix_platform.h"
#include "platform/posix_unload.h"

int main(int argc, char** argv) {
    kora::install_unload_signals();
    // Both live until the process exits, so the pointer in state.sys stays valid; it is set before
    // install_driver gets the state.
    static kora::PosixPlatform platform;
    static kora::DriverState state;
    state.sys = &platform;
    return platform.command_ends(kora::install_driver(state, argc, argv));
}
