#include "driver/dispatch.h"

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
    st.functions_canceled = 1;
    end_plot(st);
}

}  // namespace

void dispatch_request(DriverState& st) {
    const kora_request& r = st.request;
    switch (r.code) {
        case KORA_BEGIN_PLOT:
            st.plot_mode = 0;
            st.functions_canceled = 0;
            st.comm_retries = 0;
            begin_plot(st);
            break;
        case KORA_END_PLOT:
            put_text(st, "\n\rEnd plot.\n\r");
            end_plot(st);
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
        case KORA_ABORT_PLOT: abort_plot(st); break;
        default: break;  // not a request: the host gets its words back, nothing changes
    }
}

void request_loop(DriverState& st) {
    while (st.resident != 0 && st.sys->host_exchange(st.vector, st.request)) dispatch_request(st);
    unload_plot(st);
}

}  // namespace kora
