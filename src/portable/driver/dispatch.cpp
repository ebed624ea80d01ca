// SPDX-License-Identifier: MIT
#include "driver/dispatch.h"

#include <cstring>

#include "console/console.h"
#include "hpgl/attributes.h"
#include "hpgl/motion.h"
#include "link/channel.h"
#include "plot/begin.h"
#include "plot/end.h"
#include "plot/plotter_setup.h"

namespace kora {

namespace {

void tell_outcome(DriverState& st) {
    if (st.plot_failure == nullptr) {
        st.sys->plot_outcome("whole");
        return;
    }
    char text[96] = "given up: ";
    std::strncat(text, st.plot_failure, sizeof text - std::strlen(text) - 1);
    st.sys->plot_outcome(text);
}

void abort_plot(DriverState& st) {
    put_text(st, "\n\rPlot aborted.\n\r");
    erase_output_file(st);
    st.functions_canceled = true;
    end_plot(st);
}

}  // namespace

void dispatch_request(DriverState& st) {
    const kora_request& r = st.request;
    switch (r.code) {
        case KORA_BEGIN_PLOT:
            st.sys->plot_outcome("plotting");
            begin_plot(st);
            break;
        case KORA_END_PLOT:
            put_text(st, "\n\rEnd plot.\n\r");
            end_plot(st);
            tell_outcome(st);
            break;
        case KORA_MOVE: {
            uint16_t t = pen_to_up(st);
            plot_motion(st, t, r.x, r.y);
            break;
        }
        case KORA_DRAW: {
            uint16_t t = pen_to_down(st);
            plot_motion(st, t, r.x, r.y);
            break;
        }
        case KORA_SELECT_PEN: select_pen(st, static_cast<int16_t>(r.x)); break;
        case KORA_PEN_SPEED: set_pen_speed(st, static_cast<int16_t>(r.x)); break;
        case KORA_LINE_TYPE: set_line_type(st, static_cast<int16_t>(r.x)); break;
        case KORA_PEN_UP:
            if (pen_to_up(st) != 0) plot_motion(st, MOTION_LIFT, 0, 0);
            break;
        case KORA_ABORT_PLOT:
            abort_plot(st);
            st.sys->plot_outcome("aborted");
            break;
        default: break;  // not a request: the host gets its words back, nothing changes
    }
}

void serve_request(DriverState& st) {
    // What the request sends to a file goes out in one write before the reply: nothing waits
    // in memory across requests, and a failed write is told in the request that made it.
    // Console input inside a request comes before its file output (begin plot's questions) or
    // once the spool file has been written out (the replay), never while bytes wait; the fuzz
    // targets check that.
    const uint16_t from_x = st.pen_x;
    const uint16_t from_y = st.pen_y;
    st.gathering = true;
    dispatch_request(st);
    // A port opened anew inside the request: the plotter is set up again, back where the pen
    // was before the request, and hears the request again from its start. A begin plot's set-up
    // is the opening itself; an end goes out once more, with nothing left to replay.
    while (st.plotter_reopened && !st.output_stopped) {
        const uint16_t code = st.request.code;
        if (code != KORA_BEGIN_PLOT) {
            st.pen_x = from_x;
            st.pen_y = from_y;
        }
        set_up_plotter_again(st);
        if (code == KORA_END_PLOT || code == KORA_ABORT_PLOT) {
            end_plot(st);
        } else if (code != KORA_BEGIN_PLOT) {
            dispatch_request(st);
        }
    }
    st.plotter_reopened = false;
    st.gathering = false;
    flush_file_output(st);
}

void request_loop(DriverState& st) {
    while (st.resident && st.sys->host_exchange(st.vector, st.request)) serve_request(st);
    unload_plot(st);
}

}  // namespace kora
