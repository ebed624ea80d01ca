/*
 * Turns each request from the host into plot, pen and motion calls on one shared DriverState.
 * request_loop drives it: each exchange carries the block both ways, so the words still in
 * st.request go back as the reply when the next request comes in. For that reason the dispatcher
 * only reads the block.
 */
#include "core/dispatch.h"

#include "console/console.h"
#include "hpgl/attributes.h"
#include "hpgl/motion.h"
#include "plot/begin.h"
#include "plot/end.h"

namespace kora {

namespace {

void abort_plot(DriverState& st) {
    put_text(st, "\n\rPlot aborted.\n\r");
    erase_output_file(st);
    // The flag is set before end_plot so that the closing already runs as cancelled;
    // REQ_BEGIN_PLOT clears it again.
    st.functions_canceled = 1;
    end_plot(st);
}

}  // namespace

void dispatch_request(DriverState& st) {
    const RequestBlock& r = st.request;
    switch (r.code) {
        case REQ_BEGIN_PLOT:
            st.plot_mode = 0;
            st.functions_canceled = 0;
            st.comm_retries = 0;
            begin_plot(st);
            break;
        case REQ_END_PLOT:
            put_text(st, "\n\rEnd plot.\n\r");
            end_plot(st);
            break;
        case REQ_MOVE: {
            uint16_t t = pen_to_up(st);
            plot_motion(st, t, r.x, r.y);
            break;
        }
        case REQ_DRAW: {
            uint16_t t = pen_to_down(st);
            plot_motion(st, t, r.x, r.y);
            break;
        }
        // The cast restores the sign of the unsigned word: 0xFFFF arrives as -1.
        case REQ_SELECT_PEN: select_pen(st, static_cast<int16_t>(r.x)); break;
        case REQ_PEN_SPEED: set_pen_speed(st, static_cast<int16_t>(r.x)); break;
        case REQ_LINE_TYPE: set_line_type(st, static_cast<int16_t>(r.x)); break;
        case REQ_PEN_UP:
            if (pen_to_up(st) != 0) plot_motion(st, MOTION_LIFT, 0, 0);
            break;
        case REQ_ABORT_PLOT: abort_plot(st); break;
        default: break;  // not a request: the host gets its words back, nothing changes
    }
}

void request_loop(DriverState& st) {
    while (st.resident != 0 && st.sys->host_exchange(st.vector, st.request)) dispatch_request(st);
    // Runs on either way out, resident cleared or exchange refused.
    unload_plot(st);
}

}  // namespace kora
