// SPDX-License-Identifier: MIT
// A plot reckoned before it is sent: the driver itself runs in this process on a machine that
// only keeps what it sends (its set-up, the hard clip query answered, the closing moves), and
// those bytes go through the HP-GL interpreter into the motion model that kora-plotter
// --mechanics runs on, at the end of a 9600-baud line. kora-host and kora-printer's pages
// both reckon plots here, and tell the time left of a plot under way by it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "kora/host.h"

namespace kora::estimate {

struct Estimate {
    size_t strokes = 0;  // runs of draws
    double pen_down_mm = 0;
    double pen_up_mm = 0;
    size_t pen_changes = 0;  // pens taken up
    size_t bytes = 0;        // what the driver sends, set-up and closing included
    double line_seconds = 0; // the bytes alone at 9600 baud
    double seconds = 0;      // on paper: from the first byte to the end of the last motion
    // after[k]: when request k's bytes had all reached the plotter, the time its reply comes.
    std::vector<double> after;
};

// `requests` as one plot, begin first, on model 1 to 10 (the driver's menu numbers).
Estimate estimate_plot(const std::vector<kora_request>& requests, int model);

// What the driver sends for `requests` on the model; `marks[k]` the bytes sent up to the end of
// request k.
std::string driver_output(const std::vector<kora_request>& requests, int model, std::vector<size_t>* marks);

// The time left of a plot of `total` requests of which `done` have been answered, the first
// `since_first` seconds ago: the pace seen so far applied to what is left. With the estimate's
// times of each answer (`after`, one per request) and of the end, what the estimate still has
// to go at that pace; without (or while the estimate has gone too little to give a pace), the
// requests still to come at the rate seen. Not a number while nothing tells it yet.
double time_left(size_t done, size_t total, double since_first, const std::vector<double>& after, double end);

}  // namespace kora::estimate
