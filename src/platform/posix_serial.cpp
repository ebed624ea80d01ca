#include "platform/posix_serial.h"

#include <cstdio>

namespace kora {

// Placeholder until the serial port lands: a dead line.
bool PosixSerial::init(uint16_t, char* why, size_t cap) {
    std::snprintf(why, cap, "serial ports are not available yet");
    return false;
}
uint8_t PosixSerial::status(uint16_t) { return 0; }
bool PosixSerial::await(uint16_t, uint32_t) { return false; }
uint8_t PosixSerial::receive(uint16_t) { return 0; }
bool PosixSerial::send(uint16_t, uint8_t) { return false; }

}  // namespace kora
