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
    bool extents = false;  // print the size and place, send nothing
    bool given = false;    // any of these options was given: the input is a drawing
    drawing::PlotSettings plot;  // kind, optimisation and the plotter are settled when the file is read
};

struct Options {
    enum class Mode { kScript, kHpgl, kSvg, kEstimate, kStatus, kUnload, kHelp, kVersion };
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
    bool model_given = false;  // else drawings take 1016 units an inch and 8 pens
    // The script or SVG drawing (kScript, told apart by content; "-" for standard input), the
    // HP-GL file (kHpgl), the SVG file (kSvg), or the drawing to estimate (kEstimate).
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
