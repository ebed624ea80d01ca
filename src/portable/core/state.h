// SPDX-License-Identifier: MIT
// The one record of the driver: options, chosen model, current plot, pen, output, work buffers.
#pragma once
#include <cstdint>

#include "kora/host.h"
#include "platform/platform.h"

namespace kora {

// Capability flags of a plotter model. The table sets CAP_CARRIED bits too, which nothing reads.
constexpr uint16_t CAP_CARRIED_LOW = 0x0007;
constexpr uint16_t CAP_CARRIED_HIGH = 0x1000;
constexpr uint16_t CAP_PAGE_ADVANCE = 0x0040;
constexpr uint16_t CAP_LONG_AXIS = 0x0400;
constexpr uint16_t CAP_ENCODED = 0x0800;
constexpr uint16_t CAP_CLIP_QUERY = 0x4000;

// Motion types; 1 and 2 are also what pen_to_up and pen_to_down report.
constexpr uint16_t MOTION_CONTINUE = 0;
constexpr uint16_t MOTION_MOVE = 1;
constexpr uint16_t MOTION_DRAW = 2;
constexpr uint16_t MOTION_LIFT = 3;

// What the current plot is; the last plot's until the next begins.
enum PlotMode : uint8_t {
    kPlotStandard = 0,  // a sheet, sent as the host draws (also: no plot, or canceled)
    kPlotLongPlot = 1,  // a LongPlot, recorded into its spool file and replayed at the end
};

// LongPlot lengths along x: above `min` (below it the plot is a standard sheet) and at most
// `max`, in inches, or in millimetres under -M. The scale of the replay counts whole minimums.
struct LongPlotLimits {
    uint16_t min;
    uint16_t max;
};
constexpr LongPlotLimits kLongPlotInches{64, 600};
constexpr LongPlotLimits kLongPlotMillimetres{1625, 15240};

// The pen as the plotter last heard of it; unknown until the first plot begins.
enum PenState : uint16_t {
    kPenUnknown = 0,
    kPenUp = 1,
    kPenDown = 2,
};

constexpr int kCmdSize = 80;
constexpr int kNumBufSize = 10;
constexpr int kFileNameRoom = 76;  // -F name: at most 63 characters and the NUL
constexpr int kFileNameMax = 63;
constexpr int kOutPathRoom = 76;   // at most 75 characters and the NUL
constexpr int kFileGatherRoom = 512;

struct DriverState {
    // Host exchange
    uint16_t vector = 0;
    bool resident = false;
    kora_request request{};

    // Options (installation)
    uint16_t com_port = 0;
    bool file_option = false;
    char file_name[kFileNameRoom] = {};
    bool mm_units = false;
    bool no_clip_check = false;
    bool no_page_advance = false;
    bool ink_wait = false;
    uint8_t temp_drive = 0;
    uint16_t longplot_min = 0;
    uint16_t longplot_max = 0;
    uint16_t timeout_count = 0;

    // Chosen plotter model
    uint16_t model_flags = 0;
    uint16_t area_x = 0;
    uint16_t area_y = 0;
    uint16_t units_x = 0;
    uint16_t units_y = 0;
    int16_t max_pen = 0;
    int16_t max_speed = 0;
    int16_t max_line_type = 0;

    // The current plot
    PlotMode plot_mode = kPlotStandard;
    bool functions_canceled = false;
    bool output_stopped = false;
    // The port was opened anew at a prompt: nothing more of the request goes out until the
    // plotter there has been set up again.
    bool plotter_reopened = false;
    // Why the plot did not come out whole (given up at a prompt, a file that failed...), or
    // nullptr; told to the platform as the plot's outcome when it ends.
    const char* plot_failure = nullptr;
    int16_t comm_retries = 0;
    bool page_used = false;
    uint16_t x_length = 0;
    uint16_t longplot_scale = 0;
    uint16_t max_x = 0;
    uint16_t max_y = 0;
    int16_t origin_x = 0;
    int16_t origin_y = 0;
    int16_t clip_x1 = 0;
    int16_t clip_y1 = 0;
    int16_t clip_x2 = 0;
    int16_t clip_y2 = 0;

    // Pen and encoded polyline
    PenState pen_state = kPenUnknown;
    // The point of the last move or draw (host units) and the origin the plot began with: a
    // plotter set up again in the middle of a plot is taken back there.
    uint16_t pen_x = 0;
    uint16_t pen_y = 0;
    int16_t plot_origin_x = 0;
    int16_t plot_origin_y = 0;
    // What the plot has put in force, sent again with the set-up: 0 (-1 for the line type) none.
    int16_t pen_in_force = 0;
    int16_t speed_in_force = 0;
    int16_t line_type_in_force = -1;
    uint16_t last_motion = 0;
    bool encoded_open = false;
    uint16_t pe_last_x = 0;
    uint16_t pe_last_y = 0;

    // Output
    bool to_file = false;
    FileHandle out_file = kNoFile;
    char out_path[kOutPathRoom] = {};
    // While a request is served, what it sends to the file is gathered here and written once
    // at its end (a text that does not fit goes out at once).
    bool gathering = false;
    uint16_t gathered = 0;
    uint8_t gather_buf[kFileGatherRoom] = {};

    // Work buffers, holding nothing from one operation to the next
    char cmd[kCmdSize] = {};
    char num_buf[kNumBufSize] = {};

    // The services of the machine; not part of the driver's own state.
    Platform* sys = nullptr;
};

// Stops the plot's output and marks it canceled: nothing more reaches the plotter or a file,
// and no question of this plot is asked again, until the host begins the next plot. `why` is
// kept as the plot's outcome (the first reason stands).
inline void stop_plot(DriverState& st, const char* why) {
    st.output_stopped = true;
    st.functions_canceled = true;
    if (st.plot_failure == nullptr) st.plot_failure = why;
}

}  // namespace kora
