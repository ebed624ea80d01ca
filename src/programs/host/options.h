// SPDX-License-Identifier: MIT
// The command line of kora-host.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "drawing/play/file_plot.h"

namespace kora::host {

// Exit codes of kora-host.
constexpr int kServed = 0;
constexpr int kNoDriver = 1;
constexpr int kNotPlotted = 1;  // the file was refused before anything was sent, or the driver gave the plot up
constexpr int kBadInput = 2;

// How a drawing (an SVG or HP-GL file) is read and placed.
struct DrawingOptions {
    int model = 0;        // --model 1 to 10; 0: none given (1016 units an inch, 8 pens)
    bool extents = false;  // print the size and place, send nothing
    bool given = false;    // any of these options was given: the input is a drawing
    drawing::PlotSettings plot;  // kind, plotter and pens are settled when the file is read
};

struct Options {
    enum class Mode { kScript, kHpgl, kSvg, kStatus, kUnload, kHelp, kVersion };
    Mode mode = Mode::kScript;
    unsigned vector = 0x78;
    bool print = false;
    bool quiet = false;
    bool force = false;  // --hpgl plays a file that does not read as HP-GL
    // The script or SVG drawing (kScript, told apart by content; "-" for standard input), the
    // HP-GL file (kHpgl) or the SVG file (kSvg).
    std::string input = "-";
    DrawingOptions drawing;
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error;          // set when options is empty: the message, without "kora-host: "
    bool show_usage = false;    // the usage follows the message
};

ParsedOptions parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace kora::host
