// SPDX-License-Identifier: MIT
#include "plot_state.h"

#include "job_signals.h"

namespace kora::host {

void PlotState::sending(const kora_request& r) {
    if (r.code == KORA_DRAW) pen_may_be_down(true);
}

void PlotState::served(const kora_request& r) {
    switch (r.code) {
        case KORA_BEGIN_PLOT:
        case KORA_END_PLOT:
        case KORA_ABORT_PLOT:
            open = r.code == KORA_BEGIN_PLOT;
            placed = false;
            pen_may_be_down(false);
            break;
        case KORA_MOVE:
        case KORA_DRAW:
            open = placed = true;
            x = r.x;
            y = r.y;
            if (r.code == KORA_MOVE) pen_may_be_down(false);
            break;
        case KORA_PEN_UP:
            open = true;
            pen_may_be_down(false);
            break;
        case KORA_SELECT_PEN:
        case KORA_PEN_SPEED:
        case KORA_LINE_TYPE:
            open = true;
            break;
        default:
            break;  // codes the driver ignores
    }
}

int pause_plot(int connection, const PlotState& plot) {
    kora_request reply{};
    const kora_request up{KORA_PEN_UP, 0, 0, 0};
    int rc = kora_call(connection, &up, &reply);
    // On the plotters of encoded polylines a lift is only a flag on the next point: the move
    // to where the pen stands is what raises it there.
    if (rc == 0 && plot.placed) {
        const kora_request move{KORA_MOVE, plot.x, plot.y, 0};
        rc = kora_call(connection, &move, &reply);
    }
    pen_may_be_down(false);
    take_pause();  // a Ctrl-Z again while the pen was being lifted is this same pause
    if (rc == 0) stop_here();
    return rc;
}

}  // namespace kora::host
