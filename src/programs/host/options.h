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
constexpr int kNotPlotted = 1;  // the file was refused before anything was sent
constexpr int kBadInput = 2;

struct Options {
    enum class Mode { kScript, kHpgl, kStatus, kUnload, kHelp, kVersion };
    Mode mode = Mode::kScript;
    unsigned vector = 0x78;
    bool print = false;
    bool quiet = false;
    bool force = false;  // --hpgl plays a file that does not read as HP-GL
    // The script (kScript, "-" for standard input) or the HP-GL file (kHpgl).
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
