// SPDX-License-Identifier: MIT
// The output channel: every command text leaves through send_text, to the open file or to the
// plotter's serial port with XOFF/XON pacing, resends and retry prompts.
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

constexpr uint8_t XON = 17;
constexpr uint8_t XOFF = 19;

// The texts of the link's prompts: every one ends with the retry prompt, and the plotter that
// does not answer may be in LOCAL mode.
constexpr const char* kRetryPrompt = "\n\rPress Return to retry or ESC to abort plot.\n\r";
constexpr const char* kLocalModeText = "\n\rPlotter may still be in LOCAL mode.";

void send_text(DriverState& st, const char* text);
void send_bytes(DriverState& st, const uint8_t* data, int16_t count);
void file_put_byte(DriverState& st, uint8_t byte);
// Writes what the request gathered for the file; a failure is told as any failed write.
void flush_file_output(DriverState& st);
// Forgets what was gathered (the file is being erased).
void discard_file_output(DriverState& st);
// Writes what was gathered and closes the file. A close can report a write that failed (a
// network file system does): for a file that is `kept` that is told as a failed write.
void close_output_file(DriverState& st, bool kept);
uint8_t port_status(DriverState& st, uint16_t port);
int port_receive(DriverState& st, uint16_t port, uint16_t polls);
void port_send(DriverState& st, uint16_t port, uint8_t byte);
// port_send for what may go at once: the number of bytes sent, 0 when a received byte came
// first (with `stop_at_input`) or the plot's output was stopped.
int port_send_burst(DriverState& st, uint16_t port, const uint8_t* data, size_t n, bool stop_at_input);
// Opens and sets up the port at 9600 baud 7E1; a device that cannot be used is named on the
// console.
void port_setup(DriverState& st, uint16_t port);

}  // namespace kora
