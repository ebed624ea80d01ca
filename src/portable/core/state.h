// The one record of the driver: options, chosen model, current plot, pen, output, work buffers.
#pragma once
#include <cstdint>

#include "kora/host.h"
#include "platform/platform.h"

namespace kora {

// Capability flags of a plotter model.
constexpr uint16_t CAP_PAGE_ADVANCE = 0x0040;
constexpr uint16_t CAP_LONG_AXIS = 0x0400;
constexpr uint16_t CAP_ENCODED = 0x0800;
constexpr uint16_t CAP_CLIP_QUERY = 0x4000;

// Motion types; 1 and 2 are also what pen_to_up and pen_to_down report.
constexpr uint16_t MOTION_CONTINUE = 0;
constexpr uint16_t MOTION_MOVE = 1;
constexpr uint16_t MOTION_DRAW = 2;
constexpr uint16_t MOTION_LIFT = 3;

constexpr int kCmdSize = 80;
constexpr int kNumBufSize = 10;
constexpr int kFileNameRoom = 76;  // -F name: at most 63 characters and the NUL
constexpr int kFileNameMax = 63;
constexpr int kOutPathRoom = 76;   // at most 75 characters and the NUL

struct DriverState {
    // Host exchange
    uint16_t vector = 0;
    uint8_t resident = 0;
    kora_request request{};

    // Options (installation)
    uint16_t com_port = 0;
    uint8_t file_option = 0;
    char file_name[kFileNameRoom] = {};
    uint16_t mm_units = 0;
    uint16_t no_clip_check = 0;
    uint8_t no_page_advance = 0;
    uint16_t ink_wait = 0;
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
    uint8_t plot_mode = 0;
    uint8_t functions_canceled = 0;
    uint16_t output_stopped = 0;
    int16_t comm_retries = 0;
    uint16_t page_used = 0;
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
    uint16_t pen_state = 0;
    uint16_t last_motion = 0;
    uint16_t encoded_open = 0;
    uint16_t pe_last_x = 0;
    uint16_t pe_last_y = 0;

    // Output
    uint8_t to_file = 0;
    FileHandle out_file = kNoFile;
    char out_path[kOutPathRoom] = {};

    // Work buffers, holding nothing from one operation to the next
    char cmd[kCmdSize] = {};
    char num_buf[kNumBufSize] = {};

    // The services of the machine; not part of the driver's own state.
    Platform* sys = nullptr;
};

}  // namespace kora
