// SPDX-License-Identifier: MIT
// Console operations: texts out byte for byte, keys and lines in.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/state.h"

namespace kora {

constexpr uint16_t KEY_CTRL_C = 3;
constexpr uint16_t KEY_RETURN = 13;
constexpr uint16_t KEY_ESC = 27;

void put_char(DriverState& st, uint8_t c);
void put_text(DriverState& st, const char* text);

// One key with the driver's Ctrl-C rule: Ctrl-C sets both stop flags, shows "^C" and gives 0;
// any other key is echoed and comes back as a signed 8-bit value. End of input reads as ESC.
int16_t get_key(DriverState& st);
// ESC or Ctrl-C ends it: true for those two keys, with `ctrl_c_echo` shown for a Ctrl-C.
bool is_end_key(DriverState& st, uint16_t key, const char* ctrl_c_echo);
// One key, no echo, no Ctrl-C rule: 0 to 255. End of input reads as ESC.
uint16_t read_key(DriverState& st);
// Nonzero when a key is waiting.
uint16_t key_pressed(DriverState& st);
// A line of standard input into buf (cap bytes), without the newline. At end of input before
// any character buf keeps what it held.
char* read_line(DriverState& st, char* buf, size_t cap = kCmdSize);
// read_line into cmd, then the number rule.
int16_t read_number(DriverState& st);
// A line into a counted buffer: buf[0] gives its room with the Return counted, so at most
// buf[0]-1 characters are kept; buf[1] receives the number kept, the text follows from buf[2],
// NUL-ended. Returns buf + 2.
char* input_line(DriverState& st, char* buf);

// The number rule: blanks and tabs skipped, one optional sign, decimal digits accumulated in
// 32 bits, the low 16 bits read as signed. `end`, when given, receives where conversion stopped.
int16_t parse_number(const char* text, const char** end = nullptr);

// Console input has ended: questions must not be asked again.
bool console_ended(const DriverState& st);

}  // namespace kora
