// SPDX-License-Identifier: MIT
// The command line of kora-host.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kora::host {

// Exit codes of kora-host.
constexpr int kServed = 0;
constexpr int kNoDriver = 1;
constexpr int kNotPlotted = 1;  // the file was refused before anything was sent, or the driver gave the plot up
constexpr int kBadInput = 2;

struct Options {
    enum class Mode { kScript, kHpgl, kEstimate, kStatus, kUnload, kHelp, kVersion };
    Mode mode = Mode::kScript;
    unsigned vector = 0x78;
    bool print = false;
    bool quiet = false;
    bool force = false;  // --hpgl plays a file that does not read as HP-GL
    // Strokes joined and ordered for the least pen-up travel; unset: the file kind's default
    // (HP-GL keeps its order).
    std::optional<bool> optimize;
    // The plotter model (menu number) whose mechanism the estimate and the time left are
    // reckoned for: the 7475 unless given.
    int model = 1;
    // The script (kScript, "-" for standard input), or the HP-GL file (kHpgl, kEstimate).
    std::string input = "-";
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error;          // set when options is empty: the message, without "kora-host: "
    bool show_usage = false;    // the usage follows the message
};

ParsedOptions parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace kora::host
