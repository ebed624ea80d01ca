// SPDX-License-Identifier: MIT
// The plot as the requests served so far leave it, for what a signal does between requests:
// whether a plot is open (an abort has something to end) and where the pen is (a pause lifts
// it there).
#pragma once
#include <cstdint>

#include "kora/host.h"

namespace kora::host {

struct PlotState {
    bool open = false;    // begun, or drawn into, and neither ended nor aborted since
    bool placed = false;  // a move or draw of this plot was served: the pen is at x, y
    uint16_t x = 0;
    uint16_t y = 0;

    // `r` is about to be sent.
    void sending(const kora_request& r);
    // `r` was served.
    void served(const kora_request& r);
};

// Ctrl-Z with the pen perhaps down: the pen lifted where it is, then kora-host stopped until
// it is continued; the next draw puts the pen down again. 0, or what kora_call returned
// (-ECANCELED: a Ctrl-C came meanwhile and the plot was aborted).
int pause_plot(int connection, const PlotState& plot);

}  // namespace kora::host
