// SPDX-License-Identifier: MIT
// kora: the resident HP-GL plotter driver.
#include <cstdio>
#include <cstring>

#include "driver/install.h"
#include "core/state.h"
#include "posix_platform.h"
#include "posix_unload.h"

namespace {

// --help and --version are not the driver's own options (those are one letter after "-"): they
// answer at once, before the banner and the model menu.
constexpr const char* kUsage =
    "usage: kora [options] [drive]\n"
    "Installs the resident HP-GL plotter driver: pick the plotter model at the menu, then the\n"
    "driver serves hosts (kora-host, or any program linked with libkora-host).\n"
    "\n"
    "  -?, -H   show kora.hlp a page at a time\n"
    "  -C1, -C2 plotter on COM1 (default) or COM2: KORA_COM1, KORA_COM2 (a device,\n"
    "           tcp:HOST:PORT or rfc2217:HOST:PORT; default /dev/ttyS0, /dev/ttyS1)\n"
    "  -Fname   plot to the file name (1 to 63 characters) instead of the plotter\n"
    "  -Ixx     serve hosts at interrupt vector xx (two hexadecimal digits, default 78)\n"
    "  -M       LongPlot lengths in millimetres instead of inches\n"
    "  -N       no hard clip query, no LongPlot question, no XON/XOFF pacing\n"
    "  -P       no page advance after a finished plot\n"
    "  -W       wait for drying ink after each frame of a LongPlot\n"
    "  drive    the drive letter for temporary files (KORA_DRIVE_<L> names its folder)\n"
    "  --help   show this help;  --version  show the version\n"
    "\n"
    "One option per word; letters in either case. kora-host --unload unloads the driver.\n";

}  // namespace

// Answers --help or --version wherever it stands among the arguments; otherwise it installs the
// driver and lets the platform turn the result into the exit status. The scan covers the whole
// command line before anything is set up, so `kora -M --version` prints the version and installs
// nothing. With both words given, the first one wins.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kora %s\n", KORA_VERSION);
            return 0;
        }
    }
    // Comes ahead of install_driver, so that what it sets up is in place before the driver is.
    kora::install_unload_signals();
    // Static, because the state keeps a plain pointer to the platform: neither object ends when
    // main returns.
    static kora::PosixPlatform platform;
    static kora::DriverState state;
    // install_driver is handed only the state, so the platform has to be hooked in before the
    // call.
    state.sys = &platform;
    return platform.command_ends(kora::install_driver(state, argc, argv));
}
