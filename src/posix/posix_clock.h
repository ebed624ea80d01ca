// SPDX-License-Identifier: MIT
// A tick of about 18.2 a second, the unit the driver counts its time-outs in, from the monotonic
// clock.
#pragma once
#include <time.h>

#include <cstdint>

namespace kora {

// The low byte of the count of 1193182/65536 Hz ticks at the monotonic time `t`.
uint8_t tick_at(const timespec& t);

class PosixClock {
public:
    uint8_t tick();
};

}  // namespace kora
