// SPDX-License-Identifier: MIT
#include "device_control.h"

#include <cstring>

namespace kora::hpgl {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr int32_t kParamLimit = 1 << 20;

// Instructions that never take parameters; whatever follows them is data again.
bool takes_no_params(char letter) {
    return std::strchr("ABEJKLORSUYZ()", letter) != nullptr;
}

}  // namespace

void DeviceControlScanner::finish_param() {
    if (current_.count < DeviceControl::kMaxParams) {
        if (param_has_digits_) {
            current_.params[current_.count] = static_cast<int32_t>(param_negative_ ? -param_value_ : param_value_);
        } else {
            current_.params[current_.count] = std::nullopt;
        }
        ++current_.count;
    }
    param_open_ = false;
    param_has_digits_ = false;
    param_negative_ = false;
    param_value_ = 0;
}

DeviceControlScanner::Step DeviceControlScanner::feed(unsigned char c) {
    switch (state_) {
    case State::kIdle:
        if (c != kEsc) return Step::kNotMine;
        state_ = State::kEscape;
        return Step::kTaken;
    case State::kEscape:
        if (c == '.') {
            state_ = State::kLetter;
            return Step::kTaken;
        }
        // A lone ESC is dropped; the byte after it is ordinary data (or another ESC).
        if (c == kEsc) return Step::kTaken;
        state_ = State::kIdle;
        return Step::kNotMine;
    case State::kLetter:
        current_ = DeviceControl{};
        current_.letter = static_cast<char>(c);
        param_open_ = false;
        param_has_digits_ = false;
        param_negative_ = false;
        param_value_ = 0;
        if (takes_no_params(current_.letter)) {
            state_ = State::kIdle;
            return Step::kComplete;
        }
        state_ = State::kParams;
        return Step::kTaken;
    case State::kParams:
        if (c >= '0' && c <= '9') {
            param_open_ = true;
            param_has_digits_ = true;
            if (param_value_ < kParamLimit) param_value_ = param_value_ * 10 + (c - '0');
            return Step::kTaken;
        }
        if (c == '-' && !param_has_digits_) {
            param_open_ = true;
            param_negative_ = true;
            return Step::kTaken;
        }
        if (c == ' ') return Step::kTaken;
        if (c == ';') {
            finish_param();
            return Step::kTaken;
        }
        // ':' ends the instruction; anything else ends it too, so that a missing ':' cannot
        // swallow the data that follows.
        if (param_open_ || current_.count > 0) finish_param();
        state_ = State::kIdle;
        return c == ':' ? Step::kComplete : Step::kCompleteNotMine;
    }
    return Step::kNotMine;
}

}  // namespace kora::hpgl
