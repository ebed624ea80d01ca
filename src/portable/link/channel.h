// The output channel: every command text leaves through send_text, to the open file or to the
// plotter's serial port with XOFF/XON pacing, resends and retry prompts.
#pragma once
#include <cstdint>

#include "core/state.h"

namespace kora {

constexpr uint8_t XON = 17;
constexpr uint8_t XOFF = 19;

void send_text(DriverState& st, const char* text);
void send_bytes(DriverState& st, const uint8_t* data, int16_t count);
void file_put_byte(DriverState& st, uint8_t byte);
uint8_t port_status(DriverState& st, uint16_t port);
int port_receive(DriverState& st, uint16_t port, uint16_t polls);
void port_send(DriverState& st, uint16_t port, uint8_t byte);
// BIOS function 0 with 9600 baud 7E1; a device that cannot be used is named on the console.
void port_setup(DriverState& st, uint16_t port);

}  // namespace kora
