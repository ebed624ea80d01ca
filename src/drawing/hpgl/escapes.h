// SPDX-License-Identifier: MIT
// Passes over what is not HP-GL in a plot file: PCL escapes (ESC E, ESC%0B, ESC%-12345X,
// ESC*... with their data), the device-control instructions ESC.x...: and the PJL lines that
// follow a universal exit. Fed one byte at a time; bytes that are HP-GL come back as such.
#pragma once
#include <cstdint>

#include "device_control.h"

namespace kora::hpgl {

class EscapeSkipper {
public:
    // True when the byte belongs to an escape (and must not be read as HP-GL).
    bool take(unsigned char c);
    bool active() const { return state_ != State::kIdle; }

private:
    enum class State { kIdle, kEscape, kDeviceControl, kPclGroup, kPclValue, kPclData, kPjlLine };
    State state_ = State::kIdle;
    DeviceControlScanner device_;
    bool value_negative_ = false;
    int64_t value_ = 0;
    int64_t data_left_ = 0;
    bool line_start_ = true;
    bool after_exit_ = false;  // a universal exit was seen: "@PJL" lines may follow
};

}  // namespace kora::hpgl
