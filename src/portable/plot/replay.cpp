// SPDX-License-Identifier: MIT
#include "plot/replay.h"

#include <cstdint>

#include "console/console.h"
#include "hpgl/command_text.h"
#include "link/channel.h"
#include "plot/plotter_setup.h"

namespace kora {

namespace {

// More frames than a signed 16-bit count holds come only from a broken hard clip answer (a
// plot area a few units wide), and would keep the plotter busy for days.
constexpr uint32_t kMaxFrames = 32767;
constexpr size_t kReadBlock = 512;

enum class FrameEnd { Done, Canceled, ReadFailed };

void report_read_failure(DriverState& st) {
    put_text(st, "\n\rCan't read ");
    put_text(st, st.out_path);
    put_text(st, ". Plot stopped.\n\r");
    stop_plot(st, "the spool file could not be read");
}

// The paper check's answer; false when the user ended the plot.
bool continue_oversized_plot(DriverState& st, bool y_exceeded) {
    put_text(st, "\r\nYour Plot exceeds the Paper Size along the ");
    put_text(st, y_exceeded ? "Y axis!" : "X axis!");
    put_text(st, "\n\rESC to cancel plot.");
    put_text(st, " Any other key will continue\n\r");
    if (!is_end_key(st, read_key(st), " ^C\n\r")) return true;
    stop_plot(st, "ended at the paper size check");
    return false;
}

// Polled between instructions only, so a key never holds up the plotter.
bool user_ended_replay(DriverState& st) {
    if (key_pressed(st) == 0) return false;
    if (!is_end_key(st, read_key(st), " ^C\n\r")) return false;
    put_text(st, "\n\rEnding LongPlot\n\r");
    stop_plot(st, "the LongPlot replay was ended by a key");
    return true;
}

// Sends the spool file once, instruction by instruction. An instruction too long for cmd
// (never written by the driver) goes out in pieces rather than overrunning it; bytes after
// the last ";" are not an instruction and are left out.
FrameEnd send_spool_file(DriverState& st) {
    flush_file_output(st);  // the recording's last texts, before it is read back
    if (!st.sys->file_rewind(st.out_file)) return FrameEnd::ReadFailed;
    uint8_t block[kReadBlock];
    size_t length = 0;
    for (;;) {
        long got = st.sys->file_read(st.out_file, block, sizeof block);
        if (got < 0) return FrameEnd::ReadFailed;
        if (got == 0) return FrameEnd::Done;
        for (long i = 0; i < got; ++i) {
            st.cmd[length++] = static_cast<char>(block[i]);
            bool ends_instruction = block[i] == ';';
            if (!ends_instruction && length < kCmdSize - 1) continue;
            st.cmd[length] = '\0';
            send_bytes(st, reinterpret_cast<const uint8_t*>(st.cmd), static_cast<int16_t>(length));
            length = 0;
            // A plotter opened anew has lost its frame's place: the replay ends there.
            if (st.plotter_reopened) return FrameEnd::Canceled;
            if (ends_instruction && user_ended_replay(st)) return FrameEnd::Canceled;
        }
    }
}

// The ink wait with a closed console would never see its C; the replay ends instead.
bool wait_ended_console(DriverState& st) {
    wait_for_dry_ink(st);
    if (!console_ended(st)) return false;
    put_text(st, "\n\rEnding LongPlot\n\r");
    stop_plot(st, "the plot area is too small for a LongPlot");
    return true;
}

}  // namespace

void replay_longplot(DriverState& st) {
    st.to_file = false;
    if (st.mm_units) st.units_x = 40;
    const uint32_t k = st.mm_units ? 40u : 1016u;
    const uint32_t length = static_cast<uint32_t>(st.x_length) * k;

    uint32_t frames = 0;
    if (st.area_x != 0) frames = static_cast<uint32_t>(st.x_length) * st.units_x / st.area_x + 1u;
    if (frames == 0 || frames > kMaxFrames) {
        put_text(st, "\n\rPlot area too small for a LongPlot. Plot canceled.\n\r");
        stop_plot(st, "console input ended");
        return;
    }

    init_plotter(st);
    send_text(st, "IN;PU0,0;");

    // P1 lies the whole length to the left of P2: the plot ends at the frame's origin.
    format_decimal(static_cast<int32_t>(st.origin_x) - static_cast<int32_t>(length), st.num_buf);
    start_cmd(st, "IP");
    append_text(st, st.num_buf);
    append_comma(st);
    append_int(st, static_cast<int16_t>(-st.origin_y));
    append_comma(st);
    append_int(st, st.origin_x);
    append_comma(st);
    append_int(st, st.origin_y);
    append_semicolon(st);
    send_text(st, st.cmd);

    const uint16_t scale = st.longplot_scale != 0 ? st.longplot_scale : 1;
    const auto width = static_cast<uint16_t>((st.x_length / scale) * k);
    const auto height = static_cast<uint16_t>(static_cast<uint16_t>(2 * st.origin_y) / scale);
    if (width < st.max_x || height < st.max_y) {
        if (!continue_oversized_plot(st, height < st.max_y)) return;
    }

    start_cmd(st, "SC0,");
    append_uint(st, width);
    append_text(st, ",0,");
    append_uint(st, height);
    append_semicolon(st);
    send_text(st, st.cmd);

    put_text(st, "\n\rReading data from file for a LongPlot");
    put_text(st, "\n\rPress Esc to quit LongPlot");
    for (uint32_t frame = 0; frame < frames; ++frame) {
        send_text(st, "PU;");
        char number[12];
        format_decimal(static_cast<int32_t>(frame + 1), number);
        put_text(st, "\r\nDoing Frame #");
        put_text(st, number);
        put_text(st, "\n\r");
        if (frame > 0) send_text(st, "FR;");
        switch (send_spool_file(st)) {
            case FrameEnd::Done: break;
            case FrameEnd::Canceled: return;
            case FrameEnd::ReadFailed: report_read_failure(st); return;
        }
        if (st.ink_wait && wait_ended_console(st)) return;
    }
    if (!st.no_page_advance && st.ink_wait && wait_ended_console(st)) return;
    put_text(st, "\n\rEnding the Long Axis Plot\n\r");
}

void wait_for_dry_ink(DriverState& st) {
    put_text(st, "\n\r\n\r Waiting for dry ink. Hit 'C' to proceed.");
    put_text(st, "\n\r All other keystrokes ignored.");
    for (;;) {
        uint16_t key = read_key(st);
        if (key == 'c' || key == 'C' || console_ended(st)) break;
    }
    put_text(st, "\n\r");
}

}  // namespace kora
