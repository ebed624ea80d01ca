// SPDX-License-Identifier: MIT
#include "driver/install.h"

namespace kora {

uint16_t calibrate_timeout(DriverState& st) {
    Platform& sys = *st.sys;
    // Waiting for a tick edge first makes the count cover one whole tick. A wait that already
    // outlasts the cap proves a tick holds more polls than the cap: the answer is known, and a
    // fast machine does not spin out the rest of the tick for nothing.
    const uint8_t start = sys.timer_tick();
    uint8_t edge = start;
    for (uint32_t polls = 0; (edge = sys.timer_tick()) == start;) {
        if (++polls >= kMaxCalibrationPolls) return static_cast<uint16_t>(kMaxCalibrationPolls / 2);
    }
    uint32_t count = 0;
    while (count < kMaxCalibrationPolls && sys.timer_tick() == edge) ++count;
    return static_cast<uint16_t>(count / 2);
}

}  // namespace kora
