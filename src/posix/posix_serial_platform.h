// SPDX-License-Identifier: MIT
// The Platform's serial services on PosixSerial, for every machine whose COM ports are real
// serial ports or serial servers (the resident driver's, a printer's).
#pragma once
#include "platform/platform.h"
#include "posix_serial.h"

namespace kora {

class SerialPlatform : public Platform {
public:
    // `sys`: the serial port's system calls; nullptr for the real system.
    explicit SerialPlatform(SerialSystem* sys = nullptr) : serial_(sys) {}

    bool serial_init(uint16_t port, char* why, size_t cap) override { return serial_.init(port, why, cap); }
    uint8_t serial_status(uint16_t port) override { return serial_.status(port); }
    bool serial_await(uint16_t port, uint32_t reads) override { return serial_.await(port, reads); }
    uint8_t serial_receive(uint16_t port) override { return serial_.receive(port); }
    bool serial_send(uint16_t port, uint8_t byte) override { return serial_.send(port, byte); }
    int serial_send_burst(uint16_t port, const uint8_t* data, size_t n, bool stop_at_input) override {
        return serial_.send_burst(port, data, n, stop_at_input);
    }
    bool serial_check(uint16_t port, char* why, size_t cap) override { return serial_.check(port, why, cap); }
    bool serial_reopen(uint16_t port) override { return serial_.reopen(port); }
    bool serial_failure(uint16_t port, char* why, size_t cap) override {
        return serial_.take_failure(port, why, cap);
    }

private:
    PosixSerial serial_;
};

}  // namespace kora
