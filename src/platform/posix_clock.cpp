#include "platform/posix_clock.h"

#include <time.h>

namespace kora {

uint8_t PosixClock::tick() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 1193182 / 65536 ticks a second, as the PC's timer counts them.
    uint64_t ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    return static_cast<uint8_t>((ns / 1000u) * 1193182u / 65536u / 1000000u);
}

}  // namespace kora
