// SPDX-License-Identifier: MIT
// kora-plotter: an HP pen plotter on a pseudo-terminal, and a renderer of HP-GL plot files.
#include <cstdio>
#include <string>
#include <vector>

#include "live_plotter.h"
#include "options.h"

// Turns the command line into an exit status. A failed parse goes to stderr with status 2;
// otherwise the mode that parse_options settled on picks the branch. Help and version print to
// stdout and return 0, while the two running modes return their run function's own status.
int main(int argc, char** argv) {
    using namespace kora::plotter;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parse_options(args);
    if (!parsed.options) {
        std::fprintf(stderr, "kora-plotter: %s\n(kora-plotter --help shows the options)\n", parsed.error.c_str());
        return 2;
    }
    const Options& o = *parsed.options;
    switch (o.mode) {
    case Options::Mode::kHelp:
        std::fputs(kUsage, stdout);
        return 0;
    case Options::Mode::kVersion:
        std::printf("kora-plotter (kora) %s\n", KORA_VERSION);
        return 0;
    case Options::Mode::kRender:
        return run_render(o);
    case Options::Mode::kLink:
        return run_plotter(o);
    }
    return 2;
}
