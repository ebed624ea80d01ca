// SPDX-License-Identifier: MIT
#include "hpgl/encoded.h"

#include "link/channel.h"

namespace kora {

namespace {

constexpr char kPenUpFlag[] = "<";

}  // namespace

void encode_number(DriverState& st, int32_t value) {
    // Sign folded into bit 0, then base-32 digits lowest first; the final digit comes from the
    // upper range of characters, which is what ends a number in the seven-bit format. Widened
    // so that no 32-bit value overflows while folding.
    uint64_t u = value >= 0 ? 2 * static_cast<uint64_t>(value)
                            : 2 * static_cast<uint64_t>(-static_cast<int64_t>(value)) + 1;
    char text[8];  // a 33-bit folded value needs at most 7 digits
    int n = 0;
    while (u >= 32) {
        text[n++] = static_cast<char>(u % 32 + 63);
        u >>= 5;
    }
    text[n++] = static_cast<char>(u + 95);
    text[n] = '\0';
    send_text(st, text);
}

void encode_delta_pair(DriverState& st, uint16_t a, uint16_t b) {
    // Unsigned operands: a point past 32767 is far to the right, not to the left of the origin,
    // so a jump across the whole range is a delta of up to 65535 either way.
    int32_t dx = static_cast<int32_t>(a) - static_cast<int32_t>(st.pe_last_x);
    int32_t dy = static_cast<int32_t>(b) - static_cast<int32_t>(st.pe_last_y);
    encode_number(st, dx);
    encode_number(st, dy);
    st.pe_last_x = a;
    st.pe_last_y = b;
}

void encoded_lift(DriverState& st) {
    // The flag raises the pen for the next pair only; a draw that follows instead closes the
    // instruction to throw the flag away (see encoded_motion).
    send_text(st, kPenUpFlag);
    st.last_motion = MOTION_LIFT;
}

void encoded_motion(DriverState& st, uint16_t type, uint16_t x, uint16_t y) {
    if (!st.encoded_open) {
        send_text(st, "PE7");
        st.encoded_open = true;
    }
    if (type == MOTION_MOVE || !st.page_used) {
        // The first pair of a plot travels: nothing has been drawn from the opening point.
        send_text(st, kPenUpFlag);
    } else if (type == MOTION_DRAW && st.last_motion == MOTION_LIFT) {
        // The lift's pen-up flag is still pending; only ending the instruction discards it.
        send_text(st, ";PE7");
    } else if (type == MOTION_CONTINUE && (st.last_motion == MOTION_LIFT || st.pen_state != kPenDown)) {
        // A move with the pen already up. Inside the instruction a pair without the flag is
        // drawn, so it needs the flag whether or not a lift sent one just before.
        send_text(st, kPenUpFlag);
    }
    encode_delta_pair(st, static_cast<uint16_t>(x - static_cast<uint16_t>(st.origin_x)),
                      static_cast<uint16_t>(y - static_cast<uint16_t>(st.origin_y)));
    st.last_motion = type;
}

}  // namespace kora
