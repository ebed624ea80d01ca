// SPDX-License-Identifier: MIT
#include "posix_clock.h"

namespace kora {

uint8_t tick_at(const timespec& t) {
    // Seconds and nanoseconds scaled apart: scaling the whole time in one product would
    // overflow 64 bits after some months of uptime and make the tick jump.
    constexpr uint64_t kTimerHz = 1193182;  // input clock of the PC's timer; 65536 per tick
    uint64_t sec = static_cast<uint64_t>(t.tv_sec);
    uint64_t nsec = static_cast<uint64_t>(t.tv_nsec);
    uint64_t timer_counts = sec * kTimerHz + nsec * kTimerHz / 1000000000u;
    return static_cast<uint8_t>(timer_counts / 65536u);
}

uint8_t PosixClock::tick() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return tick_at(ts);
}

}  // namespace kora
