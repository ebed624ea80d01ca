// SPDX-License-Identifier: MIT
// One printer's plotter: the driver's own state and machine, its console, and the job being
// plotted. Everything a page or a command needs to know about the printer's plot is reachable
// from here.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/state.h"
#include "job_console.h"
#include "kora/host.h"
#include "placement.h"
#include "printer_platform.h"

namespace kora::printer {

struct PlotProgress {
    int job_id = 0;           // 0: no job
    int copy = 0, copies = 0;
    size_t done = 0;          // requests served of this copy
    // The plot: what has been sent is (*requests)[0, done). Shared, so that a look at the
    // progress copies no drawing.
    std::shared_ptr<const std::vector<kora_request>> requests;
    Sheet sheet;              // the job's media
    int longplot_scale = 0;   // a LongPlot's host unit in plotter units; 0: a sheet
    std::chrono::steady_clock::time_point started{};  // this copy's start, set by set_progress
    std::chrono::steady_clock::time_point first_served{};  // its first request answered
    std::chrono::system_clock::time_point changed{};  // the last request served
};

// The last plot that ended: how far it went.
struct EndedPlot {
    int job_id = 0;  // 0: none yet
    size_t done = 0, total = 0;
};

class PlotterUnit {
public:
    // `model`: the index in the driver's model table. `folder`: the printer's own, 0700.
    PlotterUnit(int model, std::string folder, int shutdown_fd);
    PlotterUnit(const PlotterUnit&) = delete;
    PlotterUnit& operator=(const PlotterUnit&) = delete;

    const int model;
    JobConsole console;
    PrinterPlatform platform;
    DriverState state;  // touched by the printer's job thread only

    PlotProgress progress() const;
    // A plot begins (or, with no job, the one under way has ended).
    void set_progress(const PlotProgress& p);
    EndedPlot ended() const;
    void set_done(size_t done);
    // A prompt began or was answered: pages that watch look again.
    void prompt_changed();

private:
    mutable std::mutex mutex_;
    PlotProgress progress_;
    EndedPlot ended_;
};

}  // namespace kora::printer
