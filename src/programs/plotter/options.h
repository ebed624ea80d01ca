// SPDX-License-Identifier: MIT
// The command line of kora-plotter.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"

namespace kora::plotter {

struct Options {
    enum class Mode { kLink, kRender, kHelp, kVersion };
    Mode mode = Mode::kHelp;
    std::string link;
    std::string render;
    std::string svg;
    std::string record;
    std::string stats;
    uint64_t baud = 9600;
    std::optional<uint64_t> drain;  // characters a second; 0 or none with --baud 0: no limit
    uint64_t buffer = 1024;
    ClipLimits clip = kDefaultClip;
    bool clip_given = false;
    std::optional<std::string> answer;  // unescaped
    bool silent = false;
    std::optional<uint64_t> xoff_after;
    std::optional<uint64_t> deaf_after;
    // A USB adapter's transmit FIFO of this many bytes between the line and the plotter.
    std::optional<uint64_t> fifo;
    // The buffer is worked off as the model's mechanism draws (drawing/motion), not at --drain.
    bool mechanics = false;
    int model = 1;  // 1 to 10, the driver's menu numbers

    // 7E1 framing: a start bit, seven data bits, parity and a stop bit make ten bits a character.
    double line_cps() const { return static_cast<double>(baud) / 10.0; }
    double drain_cps() const { return drain ? static_cast<double>(*drain) : line_cps(); }
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error;  // set when options is empty
};

ParsedOptions parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace kora::plotter
