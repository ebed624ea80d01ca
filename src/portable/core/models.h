// SPDX-License-Identifier: MIT
// The constant table of the plotter models the driver knows, in menu order.
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

struct PlotterModel {
    const char* name;
    // Full extents, not half ones: a clip centred on the origin runs from -7982 to 7982 for the
    // 15964 of the first row.
    uint16_t area_x;
    uint16_t area_y;
    uint16_t units_x;
    uint16_t units_y;
    uint16_t flags;
    int8_t max_pen;
    int8_t max_speed;
    int8_t max_line_type;
};

// Also the highest menu number, so code that clamps a number to 1..kModelCount before taking 1 off
// stays inside the table.
constexpr int kModelCount = 10;

namespace model_flags {
// Base sets that the rows build on with further bits; a bit added here reaches every row using
// that set.
constexpr uint16_t kPlain = CAP_CARRIED_LOW;
constexpr uint16_t kClip = CAP_CARRIED_LOW | CAP_CLIP_QUERY;
}  // namespace model_flags

// Menu number n is row n - 1, so 9 picks "DraftPro DXL". Inserting a row or changing the order
// renumbers the models after it.
inline constexpr PlotterModel kModelTable[] = {
    {"7475", 15964, 7686, 1021, 1021, model_flags::kPlain, 6, 38, 12},
    {"7550", 16450, 10168, 1016, 1016, model_flags::kPlain | CAP_CARRIED_HIGH | CAP_PAGE_ADVANCE, 8, 80, 12},
    {"7580", 45420, 23672, 1016, 1016, model_flags::kClip, 8, 60, 12},
    {"7585", 45420, 35370, 1016, 1016, model_flags::kClip, 8, 60, 12},
    {"7586A & 7595A (DraftMaster I)", 45420, 35370, 1016, 1016, model_flags::kClip | CAP_PAGE_ADVANCE, 8, 60, 12},
    {"7586B & 7596A (DraftMaster II) (Roll Fed)", 47568, 35370, 1016, 1016,
     model_flags::kClip | CAP_PAGE_ADVANCE | CAP_LONG_AXIS, 8, 60, 12},
    {"ColorPro", 10898, 7648, 1016, 1016, model_flags::kPlain, 8, 40, 6},
    {"DraftPro", 45420, 23672, 1016, 1016, model_flags::kClip, 8, 38, 12},
    {"DraftPro DXL", 35376, 22218, 1016, 1016, model_flags::kClip | CAP_ENCODED, 8, 80, 12},
    {"DraftPro EXL", 46573, 33376, 1016, 1016, model_flags::kClip | CAP_ENCODED, 8, 80, 12},
};
// Stops the build when a row is added or removed without changing kModelCount.
static_assert(sizeof kModelTable / sizeof kModelTable[0] == kModelCount);

// Copies a row of the table into the state's model fields.
void apply_model(DriverState& st, const PlotterModel& model);

}  // namespace kora
