// SPDX-License-Identifier: MIT
// One printer's plotter: the driver's own state and machine, its console, and the job being
// plotted. Everything a page or a command needs to know about the printer's plot is reachable
// from here.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "core/state.h"
#include "job_console.h"
#include "kora/host.h"
#include "printer_platform.h"

namespace kora::printer {

struct PlotProgress {
    int job_id = 0;           // 0: no job
    int copy = 0, copies = 0;
    size_t done = 0;          // requests served of this copy
    std::vector<kora_request> requests;  // the plot: what has been sent is requests[0, done)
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
    void set_progress(const PlotProgress& p);
    void set_done(size_t done);

private:
    mutable std::mutex mutex_;
    PlotProgress progress_;
};

}  // namespace kora::printer
