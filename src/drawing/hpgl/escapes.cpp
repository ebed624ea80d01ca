// SPDX-License-Identifier: MIT
#include "escapes.h"

namespace kora::hpgl {

namespace {

constexpr unsigned char kEsc = 0x1B;
// Binary data announced by a PCL escape (raster rows, fonts) longer than this is not skipped
// as data: a corrupt count must not swallow the rest of the plot.
constexpr int64_t kMaxPclData = 1 << 20;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool EscapeSkipper::take(unsigned char c) {
    switch (state_) {
    case State::kIdle:
        if (c == kEsc) {
            state_ = State::kEscape;
            return true;
        }
        if (c == '@' && line_start_ && after_exit_) {
            state_ = State::kPjlLine;
            return true;
        }
        line_start_ = c == '\n' || c == '\r';
        return false;
    case State::kEscape:
        if (c == '.') {
            device_.feed(kEsc);
            device_.feed(c);
            state_ = State::kDeviceControl;
        } else if (c >= 0x21 && c <= 0x2F) {
            state_ = State::kPclGroup;  // parameterised: ESC % 0 B, ESC * r 1 A, ESC ( s 0 T
            value_ = 0;
            value_negative_ = false;
        } else if (c == kEsc) {
            state_ = State::kEscape;
        } else {
            state_ = State::kIdle;  // two-character escape: ESC E, ESC 9, ...
            line_start_ = false;
        }
        return true;
    case State::kDeviceControl:
        switch (device_.feed(c)) {
        case DeviceControlScanner::Step::kTaken:
            return true;
        case DeviceControlScanner::Step::kComplete:
            state_ = State::kIdle;
            line_start_ = false;
            return true;
        case DeviceControlScanner::Step::kNotMine:
        case DeviceControlScanner::Step::kCompleteNotMine:
            state_ = State::kIdle;
            line_start_ = false;
            return take(c);
        }
        return true;
    case State::kPclGroup:
        if (c >= 0x60 && c <= 0x7E) {
            state_ = State::kPclValue;
            return true;
        }
        state_ = State::kPclValue;
        [[fallthrough]];
    case State::kPclValue:
        if (is_digit(c)) {
            if (value_ < kMaxPclData * 10) value_ = value_ * 10 + (c - '0');
            return true;
        }
        if (c == '-' || c == '+' || c == '.') {
            if (c == '-') value_negative_ = true;
            return true;
        }
        if (c >= 0x60 && c <= 0x7E) {  // lower case: another parameter of the same group follows
            value_ = 0;
            value_negative_ = false;
            return true;
        }
        if (c >= 0x40 && c <= 0x5E) {
            if (c == 'X' && value_negative_) after_exit_ = true;  // ESC%-12345X
            if (c == 'W' && !value_negative_ && value_ > 0 && value_ <= kMaxPclData) {
                data_left_ = value_;
                state_ = State::kPclData;
                return true;
            }
            state_ = State::kIdle;
            line_start_ = false;
            return true;
        }
        state_ = State::kIdle;  // not a PCL escape after all
        return take(c);
    case State::kPclData:
        if (--data_left_ <= 0) state_ = State::kIdle;
        return true;
    case State::kPjlLine:
        if (c == '\n') {
            state_ = State::kIdle;
            line_start_ = true;
        }
        return true;
    }
    return false;
}

}  // namespace kora::hpgl
