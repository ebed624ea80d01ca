// SPDX-License-Identifier: MIT
#include "plot/plotter_setup.h"

#include <cstring>

#include "console/console.h"
#include "hpgl/attributes.h"
#include "hpgl/command_text.h"
#include "link/channel.h"
#include "plot/end.h"

namespace kora {

namespace {

constexpr int kMaxAnswer = 40;
constexpr int kQueriesBeforePrompt = 21;
constexpr uint8_t kCR = 13;
constexpr int16_t kOriginYMargin = 600;

// "OH;" must reach the plotter even while a LongPlot is being recorded into its spool file.
void send_query(DriverState& st) {
    const bool recording = st.plot_mode == kPlotLongPlot;
    const uint8_t to_file = st.to_file;
    if (recording) st.to_file = false;
    send_text(st, "OH;");
    if (recording) st.to_file = to_file;
}

// Asks until the plotter answers with a first byte. False when the user gave up on the plot.
bool await_answer(DriverState& st, int& first) {
    int unanswered = 0;
    for (;;) {
        send_query(st);
        first = port_receive(st, st.com_port, st.timeout_count);
        if (first >= 0) return true;
        if (++unanswered < kQueriesBeforePrompt) continue;
        // The count stays: from now on each unanswered query asks again.
        put_text(st, kLocalModeText);
        put_text(st, kRetryPrompt);
        if (is_end_key(st, read_key(st), "^C\n\r")) {
            stop_plot(st, "ESC or Ctrl-C at the LOCAL mode prompt");
            end_plot(st);
            return false;
        }
    }
}

}  // namespace

void init_plotter(DriverState& st) {
    // XON (17) after blocks of 81 bytes, no enquiry character; XOFF (19) when it must pause.
    send_text(st, "\x1b.I81;;17:");
    send_text(st, "\x1b.N;19:");
    send_text(st, "IN;SC;VS;");
}

void set_up_plotter_again(DriverState& st) {
    st.plotter_reopened = false;
    init_plotter(st);
    if (st.plot_mode != kPlotStandard) return;  // a LongPlot's replay sets up its own frames
    st.encoded_open = false;  // the new plotter has no instruction open
    if (st.pen_in_force != 0) select_pen(st, st.pen_in_force);
    if (st.speed_in_force != 0) set_pen_speed(st, st.speed_in_force);
    if (st.line_type_in_force >= 0) set_line_type(st, st.line_type_in_force);
    // Absolute, from the origin the plot began with; encoded pairs go on from here.
    start_cmd(st, "PU");
    append_int(st, static_cast<int16_t>(static_cast<uint16_t>(st.pen_x - static_cast<uint16_t>(st.plot_origin_x))));
    append_comma(st);
    append_int(st, static_cast<int16_t>(static_cast<uint16_t>(st.pen_y - static_cast<uint16_t>(st.plot_origin_y))));
    append_semicolon(st);
    send_text(st, st.cmd);
    st.pen_state = kPenUp;
    st.last_motion = MOTION_MOVE;
    st.pe_last_x = st.pen_x;
    st.pe_last_y = st.pen_y;
}

void query_hard_clip(DriverState& st) {
    int first = -1;
    if (!await_answer(st, first)) return;

    // The first byte belongs to the answer whatever it is, a CR included.
    int n = 0;
    st.cmd[n++] = static_cast<char>(first);
    bool complete = false;
    while (n < kMaxAnswer) {
        int b = port_receive(st, st.com_port, st.timeout_count);
        if (b < 0) break;
        if (b == kCR) {
            complete = true;
            break;
        }
        st.cmd[n++] = static_cast<char>(b);
    }
    st.cmd[n] = '\0';
    parse_clip_limits(st, st.cmd);

    if (!complete || st.clip_x1 > 0 || st.clip_y1 > 0) {
        put_text(st, "\n\rInvalid hard clip limits returned from plotter.");
        put_text(st, st.plot_mode == kPlotLongPlot ? "\n\rEnding Plot." : "\n\rDriver Functions Terminated.");
        stop_plot(st, "invalid hard clip limits");
        return;
    }
    st.area_x = static_cast<uint16_t>(st.clip_x2 - st.clip_x1);
    st.origin_x = static_cast<int16_t>(-st.clip_x1);
    st.origin_y = static_cast<int16_t>(-st.clip_y1 - kOriginYMargin);
}

void parse_clip_limits(DriverState& st, const char* text) {
    int16_t limits[4] = {0, 0, 0, 0};
    const char* p = text;
    for (int16_t& limit : limits) {
        const char* end = p;
        limit = parse_number(p, &end);
        p = std::strchr(end, ',');
        if (p == nullptr) break;  // no comma: the numbers still to come are 0
        ++p;
    }
    st.clip_x1 = limits[0];
    st.clip_y1 = limits[1];
    st.clip_x2 = limits[2];
    st.clip_y2 = limits[3];
}

}  // namespace kora
