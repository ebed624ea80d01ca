// SPDX-License-Identifier: MIT
// One plot of a job through the driver, request by request as a host would send them, with the
// job's cancel looked at between requests.
#pragma once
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

// Serves `requests` (begin plot first, end plot last) on `st`, in the driver's host units.
PlotEnd run_plot(DriverState& st, const std::vector<kora_request>& requests, const PlotHooks& hooks);

}  // namespace kora::printer
