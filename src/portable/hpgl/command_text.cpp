// SPDX-License-Identifier: MIT
#include "hpgl/command_text.h"

#include <cstring>

namespace kora {

namespace {

// Appends text to cmd; the generators never build more than cmd holds, but a caller's text
// is cut rather than written past the buffer.
void append_raw(DriverState& st, const char* text) {
    size_t used = std::strlen(st.cmd);
    size_t room = sizeof st.cmd - 1 - used;
    size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(st.cmd + used, text, n);
    st.cmd[used + n] = '\0';
}

}  // namespace

void format_decimal(int32_t value, char* buf) {
    char digits[10];
    int n = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0) *buf++ = '-';
    while (n > 0) *buf++ = digits[--n];
    *buf = '\0';
}

void start_cmd(DriverState& st, const char* mnemonic) {
    st.cmd[0] = '\0';
    append_raw(st, mnemonic);
}

void append_int(DriverState& st, int16_t value) {
    format_decimal(value, st.num_buf);
    append_raw(st, st.num_buf);
}

void append_uint(DriverState& st, uint16_t value) {
    format_decimal(value, st.num_buf);
    append_raw(st, st.num_buf);
}

void append_comma(DriverState& st) { append_raw(st, ","); }
void append_semicolon(DriverState& st) { append_raw(st, ";"); }
void append_text(DriverState& st, const char* text) { append_raw(st, text); }

}  // namespace kora
