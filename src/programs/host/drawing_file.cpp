// SPDX-License-Identifier: MIT
#include "drawing_file.h"

#include <cstdio>

namespace kora::host {

// Plots the text with a copy of the command line's settings, then puts a refusal, report and notes
// on standard error before handing over requests, so the user reads them while nothing has been
// sent.
int drawing_requests(const Options& o, drawing::FileKind kind, const std::string& name, std::string_view text,
                     std::vector<kora_request>& requests) {
    drawing::PlotSettings settings = o.drawing.plot;
    settings.kind = kind;
    const char* file = name == "-" ? "stdin" : name.c_str();
    drawing::FilePlot plot = drawing::plot_file(text, settings);
    if (!plot.refused.empty()) {
        std::fprintf(stderr, "kora-host: %s: %s: nothing was sent\n", file, plot.refused.c_str());
        return kNotPlotted;
    }
    // An HP-GL file played where it stands is played as before, without a word.
    const bool told = kind == drawing::FileKind::kSvg || o.drawing.plot.placed || o.drawing.extents;
    // --extents overrides --quiet here, since the report is then the result asked for. The notes
    // and unplayed items below are told even with --quiet.
    if (told && (!o.quiet || o.drawing.extents))
        for (const std::string& line : plot.report) std::fprintf(stderr, "kora-host: %s: %s\n", file, line.c_str());
    for (const std::string& line : plot.notes) std::fprintf(stderr, "kora-host: %s: %s\n", file, line.c_str());
    for (const std::string& what : plot.requests.not_played)
        std::fprintf(stderr, "kora-host: %s: %s\n", file, what.c_str());
    // With --extents the vector stays as it came although the result is kServed, so the caller has
    // to test the option as well.
    if (!o.drawing.extents) requests = std::move(plot.requests.requests);
    return kServed;
}

}  // namespace kora::host
