// SPDX-License-Identifier: MIT
#include "hpgl/motion.h"

#include "hpgl/command_text.h"
#include "hpgl/encoded.h"
#include "link/channel.h"

namespace kora {

namespace {

// Relative to the plot origin, written signed: a point left of or below the origin is negative,
// and a difference past 32767 wraps as the plotter's 16-bit coordinates do.
void standard_motion(DriverState& st, uint16_t type, uint16_t x, uint16_t y) {
    const char* mnemonic = type == MOTION_MOVE ? "PU" : type == MOTION_DRAW ? "PD" : "PA";
    start_cmd(st, mnemonic);
    append_int(st, static_cast<int16_t>(static_cast<uint16_t>(x - static_cast<uint16_t>(st.origin_x))));
    append_comma(st);
    append_int(st, static_cast<int16_t>(static_cast<uint16_t>(y - static_cast<uint16_t>(st.origin_y))));
    // No terminator: the next instruction's mnemonic ends this one, which keeps a long
    // polyline short on the serial line.
    send_text(st, st.cmd);
}

// The spool keeps the host's own coordinates and ends every instruction with ";", because the
// replay places the plot frame by frame and splits the spool at each ";".
void longplot_motion(DriverState& st, uint16_t type, uint16_t x, uint16_t y) {
    if (type == MOTION_MOVE) send_text(st, "PU;");
    if (type == MOTION_DRAW) send_text(st, "PD;");
    start_cmd(st, "PA");
    append_uint(st, x);
    if (x > st.max_x) st.max_x = x;
    append_comma(st);
    append_uint(st, y);
    if (y > st.max_y) st.max_y = y;
    append_semicolon(st);
    send_text(st, st.cmd);
}

}  // namespace

uint16_t pen_to_up(DriverState& st) {
    if (st.pen_state == kPenUp) return MOTION_CONTINUE;
    st.pen_state = kPenUp;
    return MOTION_MOVE;
}

uint16_t pen_to_down(DriverState& st) {
    if (st.pen_state == kPenDown) return MOTION_CONTINUE;
    st.pen_state = kPenDown;
    return MOTION_DRAW;
}

void plot_motion(DriverState& st, uint16_t type, uint16_t x, uint16_t y) {
    const bool encoded = (st.model_flags & CAP_ENCODED) != 0;
    if (type == MOTION_LIFT) {
        // A lift draws nothing, so it leaves page_used alone: a plot of lifts alone must not
        // waste a sheet.
        if (encoded && st.encoded_open) {
            encoded_lift(st);
        } else {
            send_text(st, "PU;");
        }
        return;
    }
    st.pen_x = x;
    st.pen_y = y;
    if (encoded) {
        encoded_motion(st, type, x, y);
    } else if (st.plot_mode == kPlotStandard) {
        standard_motion(st, type, x, y);
    } else {
        longplot_motion(st, type, x, y);
    }
    st.page_used = true;
}

}  // namespace kora
