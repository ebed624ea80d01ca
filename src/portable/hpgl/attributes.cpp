// SPDX-License-Identifier: MIT
#include "hpgl/attributes.h"

#include "core/models.h"
#include "hpgl/command_text.h"
#include "link/channel.h"

namespace kora {

namespace {

// Pattern lengths for host line types 1 to 6, in percent of the P1-P2 diagonal.
constexpr const char* kPatternLengths[] = {".5", "1.", "1.", "2.", "2.", "2."};
constexpr int16_t kPatternCount = 6;
static_assert(sizeof kPatternLengths / sizeof kPatternLengths[0] == kPatternCount);

// Host types 7 to 12 are the adaptive forms of patterns 1 to 6; nothing above has a meaning.
constexpr int16_t kHighestLineType = 2 * kPatternCount;

constexpr bool line_types_fit_every_model() {
    for (const PlotterModel& m : kModelTable)
        if (m.max_line_type > kHighestLineType) return false;
    return true;
}
static_assert(line_types_fit_every_model());

// Pen, speed and line-type instructions are not valid inside an encoded polyline.
void close_encoded(DriverState& st) {
    if ((st.model_flags & CAP_ENCODED) != 0 && st.encoded_open) {
        send_text(st, ";");
        st.encoded_open = false;
    }
}

// One instruction of one number, such as "SP2;".
void send_numbered(DriverState& st, const char* mnemonic, int16_t n) {
    close_encoded(st);
    start_cmd(st, mnemonic);
    append_int(st, n);
    append_semicolon(st);
    send_text(st, st.cmd);
}

}  // namespace

void select_pen(DriverState& st, int16_t n) {
    if (n < 1 || n > st.max_pen) return;
    st.pen_in_force = n;
    send_numbered(st, "SP", n);
}

void set_pen_speed(DriverState& st, int16_t n) {
    if (n < 1 || n > st.max_speed) return;
    st.speed_in_force = n;
    // The comma belongs to the mnemonic's text; HP-GL readers skip a separator before the
    // first parameter.
    send_numbered(st, "VS,", n);
}

void set_line_type(DriverState& st, int16_t n) {
    // The second bound keeps a model row with a larger limit from sending a pattern the
    // plotter does not have.
    if (n < 0 || n > st.max_line_type || n > kHighestLineType) return;
    st.line_type_in_force = n;
    close_encoded(st);
    start_cmd(st, "LT");
    if (n == 0) {
        append_semicolon(st);  // no parameter: solid lines
    } else if (n <= kPatternCount) {
        append_int(st, n);
        append_comma(st);
        append_text(st, kPatternLengths[n - 1]);
        append_semicolon(st);
    } else {
        append_int(st, static_cast<int16_t>(kPatternCount - n));
        append_semicolon(st);
    }
    send_text(st, st.cmd);
}

}  // namespace kora
