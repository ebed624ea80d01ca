// SPDX-License-Identifier: MIT
// The shared command text buffer `cmd` and its append operations.
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

// Decimal text of `value`, a "-" before a negative one, into buf (room for 12 bytes; the
// values of HP-GL instructions, within 16 bits and the replay's P1, fit num_buf).
void format_decimal(int32_t value, char* buf);

// Replaces cmd with the instruction's mnemonic.
void start_cmd(DriverState& st, const char* mnemonic);
void append_int(DriverState& st, int16_t value);
void append_uint(DriverState& st, uint16_t value);
void append_comma(DriverState& st);
void append_semicolon(DriverState& st);
// Appends a fixed text (a pattern length, ",0,").
void append_text(DriverState& st, const char* text);

}  // namespace kora
