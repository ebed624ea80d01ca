// The tick of the PC's timer, 18.2 a second, from the monotonic clock.
#pragma once
#include <cstdint>

namespace kora {

class PosixClock {
public:
    uint8_t tick();
};

}  // namespace kora
