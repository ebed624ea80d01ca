// SPDX-License-Identifier: MIT
#include "plotter_unit.h"

#include "core/models.h"
#include "driver/install.h"
#include "page_changes.h"

namespace kora::printer {

// Ties a printer's driver state to its platform and keeps the record of the plot under way. The
// setters change that record under one mutex and the getters return copies taken under it. Page
// watchers are notified after the lock is released, so code reached from there can call progress()
// or ended().
PlotterUnit::PlotterUnit(int model_index, std::string folder, int shutdown_fd)
    : model(model_index), platform(console, std::move(folder), shutdown_fd) {
    state.sys = &platform;
    state.vector = 0x78;
    state.com_port = 0;
    apply_model(state, kModelTable[model_index]);
    // The time-outs are counted in polls, as the resident driver counts them once installed.
    state.timeout_count = calibrate_timeout(state);
}

PlotProgress PlotterUnit::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void PlotterUnit::set_progress(const PlotProgress& p) {
    {
        std::lock_guard lock(mutex_);
        // Must run before progress_ is overwritten: it saves how far the old plot got. A next copy
        // of the same job replaces the record too.
        if (progress_.job_id != 0 && progress_.requests != nullptr)
            ended_ = EndedPlot{progress_.job_id, progress_.done, progress_.requests->size()};
        progress_ = p;
        progress_.started = std::chrono::steady_clock::now();
        progress_.changed = std::chrono::system_clock::now();
    }
    page_changes().notify();
}

EndedPlot PlotterUnit::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void PlotterUnit::set_done(size_t done) {
    {
        std::lock_guard lock(mutex_);
        // Only the step from 0 sets the time, so later requests leave it alone.
        if (progress_.done == 0 && done > 0) progress_.first_served = std::chrono::steady_clock::now();
        progress_.done = done;
        progress_.changed = std::chrono::system_clock::now();
    }
    page_changes().notify();
}

void PlotterUnit::prompt_changed() { page_changes().notify(); }

}  // namespace kora::printer
