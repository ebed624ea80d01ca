// SPDX-License-Identifier: MIT
// One plot of a job through the driver, request by request as a host would send them, with the
// job's cancel looked at between requests.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/state.h"
#include "kora/host.h"

namespace kora::printer {

enum class PlotEnd {
    Finished,  // every request served and the plot ended
    Canceled,  // the job was canceled: the plot was aborted at the next request, pen lifted
    Stopped,   // the driver stopped the plot (ESC at a prompt, a bad hard clip answer...)
};

struct PlotHooks {
    std::function<bool()> canceled;              // the job was canceled
    std::function<void(size_t done)> served;     // after each request, done of the total
};

// When a job's progress text ("57 % of the drawing sent.") is set again. PAPPL 1.3.1 copies
// job-state-message for Get-Job-Attributes and Get-Jobs without the job's lock, so each new text
// frees the old one under any client copying it: the text changes at most once per `every`,
// however fast the requests go.
class ProgressPace {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressPace(Clock::duration every) : every_(every) {}
    // True when `percent` is not the one shown last and `every` has passed since that was shown
    // (the first is shown at once); it is then the one shown.
    bool due(int percent, Clock::time_point now);

private:
    Clock::duration every_;
    int shown_ = -1;
    Clock::time_point shown_at_{};
};

// Serves `requests` (begin plot first, end plot last) on `st`, in the driver's host units.
PlotEnd run_plot(DriverState& st, const std::vector<kora_request>& requests, const PlotHooks& hooks);

}  // namespace kora::printer
