// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <cstring>

namespace kora {

void put_char(DriverState& st, uint8_t c) { st.sys->console_put(c); }

void put_text(DriverState& st, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) st.sys->console_put(static_cast<uint8_t>(*p));
}

uint16_t read_key(DriverState& st) {
    int k = st.sys->console_read_key();
    return k < 0 ? KEY_ESC : static_cast<uint16_t>(k & 0xFF);
}

int16_t get_key(DriverState& st) {
    int k = st.sys->console_read_key();
    if (k < 0) return static_cast<int16_t>(KEY_ESC);  // a closed console answers as ESC would
    if (k == KEY_CTRL_C) {
        stop_plot(st, "Ctrl-C at a prompt");
        put_text(st, "^C");
        return 0;
    }
    st.sys->console_echo(static_cast<uint8_t>(k));
    // The key is sign-extended: 0xE9 comes back as -23, not 233.
    return static_cast<int8_t>(static_cast<uint8_t>(k));
}

bool is_end_key(DriverState& st, uint16_t key, const char* ctrl_c_echo) {
    if (key == KEY_CTRL_C) put_text(st, ctrl_c_echo);
    return key == KEY_ESC || key == KEY_CTRL_C;
}

uint16_t key_pressed(DriverState& st) { return st.sys->console_key_waiting() ? 1 : 0; }

char* read_line(DriverState& st, char* buf, size_t cap) {
    st.sys->console_read_line(buf, cap);
    return buf;
}

int16_t parse_number(const char* text, const char** end) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    // Only one sign is taken: in "+-5" the minus stops the digit loop and the result is 0.
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    // Unsigned arithmetic lets a long number wrap with a defined result. "70000" gives 4464 after
    // the cut to 16 bits, and text without digits gives 0.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    if (negative) value = 0u - value;
    if (end != nullptr) *end = p;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

int16_t read_number(DriverState& st) {
    read_line(st, st.cmd, sizeof st.cmd);
    return parse_number(st.cmd);
}

char* input_line(DriverState& st, char* buf) {
    // Without the cast, a room above 127 would turn negative where char is signed.
    auto max = static_cast<uint8_t>(buf[0]);
    // The test keeps 0 from wrapping round to a huge size. With buf[0] = 5, room is 4 and the
    // console gets 5 bytes at buf + 2, NUL included, so buf needs 7 bytes in all.
    size_t room = max > 0 ? max - 1u : 0u;  // the maximum counts the closing CR
    int n = st.sys->console_read_line(buf + 2, room + 1);
    // End of input becomes an empty line, so text left from an earlier call is not taken for a new
    // answer.
    if (n < 0) {
        n = 0;
        buf[2] = '\0';
    }
    buf[1] = static_cast<char>(n);
    return buf + 2;
}

bool console_ended(const DriverState& st) { return st.sys->console_input_ended(); }

}  // namespace kora
