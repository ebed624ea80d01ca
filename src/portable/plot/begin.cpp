// SPDX-License-Identifier: MIT
#include "plot/begin.h"

#include <cstring>

#include "console/console.h"
#include "hpgl/command_text.h"
#include "link/channel.h"
#include "plot/plotter_setup.h"
#include "plot/end.h"

namespace kora {

namespace {

constexpr const char* kSpoolName = "$$lgplot.plt";

// A closed console cannot answer, so the plot is stopped and canceled as ESC would do,
// instead of asking the same question for ever.
void cancel_for_closed_console(DriverState& st) {
    put_text(st, "\n\rConsole input ended. Plot canceled.\n\r");
    stop_plot(st, "console input ended");
    st.plot_mode = kPlotStandard;
}

// The question's answer line is read into cmd; an empty cmd after the read with the console
// closed means no line came at all.
bool no_line_came(DriverState& st) { return st.cmd[0] == '\0' && console_ended(st); }

constexpr uint8_t kAnswerLong = 'L';
constexpr uint8_t kAnswerStandard = 'S';

// The answer, L or S; 0 when the plot was canceled instead.
uint8_t ask_plot_mode(DriverState& st) {
    for (;;) {
        put_text(st, "\n\rLongplot(L) or Standard sheet(S)? <S> ");
        st.cmd[0] = '\0';
        read_line(st, st.cmd);
        if (no_line_came(st)) {
            cancel_for_closed_console(st);
            return 0;
        }
        if (std::strlen(st.cmd) != 1) {
            put_text(st, "\n\r(L) or (S) please.");
            continue;
        }
        auto answer = static_cast<uint8_t>(st.cmd[0]);
        if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 32);
        if (answer == KEY_CTRL_C) {
            put_text(st, "\n\rDriver functions canceled. CTRL-C to cancel plot.\n\r");
            // Nothing of this plot may reach the plotter or a file until the host aborts it.
            stop_plot(st, "Ctrl-C at the plot-mode question");
            return 0;
        }
        if (answer == ' ' || answer == KEY_RETURN) {
            put_text(st, "\n\r");
            return kAnswerStandard;
        }
        if (answer == kAnswerLong || answer == kAnswerStandard) return answer;
    }
}

void set_spool_path(DriverState& st) {
    char* p = st.out_path;
    if (st.temp_drive != 0) {
        *p++ = static_cast<char>(st.temp_drive);
        *p++ = ':';
    }
    std::strcpy(p, kSpoolName);
}

// Length along x; leaves plot_mode at 1 with x_length set, or at 0 (standard sheet, or
// canceled with the stop flags).
void ask_longplot_length(DriverState& st) {
    st.max_x = 0;
    st.max_y = 0;
    st.plot_mode = kPlotLongPlot;
    put_text(st, "\n\rLongPlot.");
    if (!st.mm_units) {
        st.longplot_max = kLongPlotInches.max;
        st.longplot_min = kLongPlotInches.min;
    }
    for (;;) {
        put_text(st, "\n\rX-Axis length for Plot? ");
        put_text(st, st.mm_units ? "(in Millimeters)" : "(in Inches)  ");
        st.cmd[0] = '\0';
        // A negative answer reads as a large unsigned number, above every maximum.
        auto n = static_cast<uint16_t>(read_number(st));
        if (no_line_came(st)) {
            cancel_for_closed_console(st);
            return;
        }
        if (n > st.longplot_max) {
            put_text(st, "\n\rPage size exceeds maximum.");
            continue;
        }
        if (n <= st.longplot_min) {
            put_text(st, "\n\rPage size less than or equal to Longplot minimum (64 inches).");
            put_text(st, "\n\rSwitching to Standard Plot mode.");
            st.plot_mode = kPlotStandard;
            break;
        }
        st.x_length = n;
        break;
    }
    put_text(st, "\n\r");
    if (st.plot_mode == kPlotLongPlot) {
        const LongPlotLimits& limits = st.mm_units ? kLongPlotMillimetres : kLongPlotInches;
        st.longplot_scale = static_cast<uint16_t>(st.x_length / limits.min + 1u);
        set_spool_path(st);
    }
}

// After a message that a file cannot be opened, the system's reason on a line of its own.
void put_file_error(DriverState& st) {
    char why[kWhyRoom] = {};
    st.sys->file_error(why, sizeof why);
    if (why[0] == '\0') return;
    put_text(st, why);
    put_text(st, "\n\r");
}

bool open_spool_file(DriverState& st) {
    st.out_file = st.sys->file_open(st.out_path, FileMode::ReadWrite, true);
    if (st.out_file == kNoFile) {
        put_text(st, "\n\rCan't open temporary file: ");
        put_text(st, st.out_path);
        put_text(st, "\n\rAbort the Plot (Ctrl-c) and try again.\n\r");
        put_file_error(st);
        stop_plot(st, "the spool file could not be opened");
        return false;
    }
    st.to_file = true;
    return true;
}

bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The -F dialog and the plot file. Each plot to a file starts from the state the first one
// found, whatever an earlier plot left in the encoded polyline and the origins.
void open_plot_file(DriverState& st) {
    std::strcpy(st.out_path, st.file_name);
    put_text(st, "\n\rFile for output <");
    put_text(st, st.out_path);
    put_text(st, "> ");
    char line[2 + kFileNameMax + 1] = {};
    line[0] = static_cast<char>(kFileNameMax);
    const char* typed = input_line(st, line);
    if (typed[0] == '\0' && console_ended(st)) {
        cancel_for_closed_console(st);
        return;
    }
    if (is_letter_or_digit(typed[0])) std::strcpy(st.out_path, typed);

    // Until the host aborts, a plot without its file discards what it sends: it reaches
    // neither the file that failed to open nor the port.
    st.to_file = true;
    st.out_file = st.sys->file_open(st.out_path, FileMode::Write, false);
    if (st.out_file == kNoFile) {
        put_text(st, "\n\rCan't open ");
        put_text(st, st.out_path);
        put_text(st, "\n\rAbort the Plot (CTRL-C) and try again.\n\r");
        put_file_error(st);
        st.plot_failure = "the plot file could not be opened";
        return;
    }
    put_text(st, "\n\rPlotting to <");
    put_text(st, st.out_path);
    put_text(st, ">\n\r");
    st.page_used = false;
    st.encoded_open = false;
    st.pe_last_x = 0;
    st.pe_last_y = 0;
    st.origin_x = 0;
    st.origin_y = 0;
}

void send_opening_move(DriverState& st) {
    st.plot_origin_x = st.origin_x;
    st.plot_origin_y = st.origin_y;
    if ((st.model_flags & CAP_ENCODED) == 0) {
        send_text(st, "PU0,0;");
        return;
    }
    // The absolute move puts the pen on the host's 0,0; every encoded pair after it is
    // relative, so the origins have done their work.
    start_cmd(st, "PU");
    append_int(st, static_cast<int16_t>(-st.origin_x));
    append_comma(st);
    append_int(st, static_cast<int16_t>(-st.origin_y));
    append_semicolon(st);
    send_text(st, st.cmd);
    send_text(st, "PE7<__");
    st.encoded_open = true;
    st.pe_last_x = 0;
    st.pe_last_y = 0;
    st.origin_x = 0;
    st.origin_y = 0;
}

void prepare_plotter(DriverState& st) {
    port_setup(st, st.com_port);
    st.page_used = false;
    if (st.plot_mode == kPlotStandard) init_plotter(st);
    if ((st.model_flags & CAP_CLIP_QUERY) != 0 && !st.no_clip_check) {
        query_hard_clip(st);
    } else {
        st.origin_x = 0;
        st.origin_y = 0;
    }
    send_opening_move(st);
}

}  // namespace

void begin_plot(DriverState& st) {
    // A plot that the host never ended must not leave its file open or its spool file behind;
    // its plot_mode still tells whether that file is a spool file.
    unload_plot(st);

    st.plot_mode = kPlotStandard;
    st.functions_canceled = false;
    st.output_stopped = false;
    st.comm_retries = 0;
    st.plotter_reopened = false;
    st.plot_failure = nullptr;
    st.pen_x = 0;
    st.pen_y = 0;
    st.pen_in_force = 0;
    st.speed_in_force = 0;
    st.line_type_in_force = -1;
    st.longplot_scale = 0;
    st.x_length = 0;
    st.to_file = false;

    // -N asks nothing and takes a standard sheet, on every model.
    uint8_t answer = st.no_clip_check ? kAnswerStandard : 0;
    if (answer == 0 && (st.model_flags & CAP_LONG_AXIS) != 0) answer = ask_plot_mode(st);
    if (answer == kAnswerLong) ask_longplot_length(st);
    if (st.functions_canceled) return;
    if (answer == kAnswerStandard) put_text(st, "\n\rStandard Plot\n\r");

    st.pen_state = kPenUp;
    if (st.plot_mode == kPlotLongPlot) {
        if (!open_spool_file(st)) return;
    } else if (st.file_option) {
        // A LongPlot under -F is spooled and replayed on the port like any other; only a
        // standard sheet goes to the plot file.
        open_plot_file(st);
        return;
    }
    prepare_plotter(st);
}

}  // namespace kora
