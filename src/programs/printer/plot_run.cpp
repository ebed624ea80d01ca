// SPDX-License-Identifier: MIT
#include "plot_run.h"

#include "driver/dispatch.h"

namespace kora::printer {

namespace {

// Passes a plot's requests through the one driver state in order, looking for a cancel before each
// and for a driver stop after it. Leaving early by either way first aborts a plot still open.
// ProgressPace limits how often a percentage is shown.
void serve(DriverState& st, kora_request r) {
    st.request = r;
    serve_request(st);
}

}  // namespace

// A refused percent changes nothing: with a pace of 2 s and 10 shown at 0 s, 11 at 1 s is refused
// and 12 at 2 s passes.
bool ProgressPace::due(int percent, Clock::time_point now) {
    if (percent == shown_ || (shown_ >= 0 && now - shown_at_ < every_)) return false;
    shown_ = percent;
    shown_at_ = now;
    return true;
}

PlotEnd run_plot(DriverState& st, const std::vector<kora_request>& requests, const PlotHooks& hooks) {
    bool open = false;
    size_t done = 0;
    for (const kora_request& r : requests) {
        // Until begin plot is served there is nothing to abort, so a cancel waits.
        if (open && hooks.canceled && hooks.canceled()) {
            serve(st, kora_request{KORA_ABORT_PLOT, 0, 0, 0});
            return PlotEnd::Canceled;
        }
        serve(st, r);
        if (r.code == KORA_BEGIN_PLOT) open = true;
        if (r.code == KORA_END_PLOT || r.code == KORA_ABORT_PLOT) open = false;
        ++done;
        if (hooks.served) hooks.served(done);
        if (st.output_stopped) {
            // What is left would only be read past; the abort closes the plot's files.
            if (open) serve(st, kora_request{KORA_ABORT_PLOT, 0, 0, 0});
            return PlotEnd::Stopped;
        }
    }
    return PlotEnd::Finished;
}

}  // namespace kora::printer
