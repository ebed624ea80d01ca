// SPDX-License-Identifier: MIT
// Recognises the plotter's device-control instructions, ESC . <letter> [params] [:], in a byte
// stream. A plotter handles them at its interface, apart from HP-GL: kora-plotter's interface
// acts on them (the handshake's set-up) and the interpreter's EscapeSkipper passes over them,
// both with this one scanner, so that the two agree on where each one ends.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace kora::hpgl {

struct DeviceControl {
    static constexpr int kMaxParams = 12;
    char letter = 0;
    // Parameters in order; an empty one (";;") is nullopt and means "the default".
    std::array<std::optional<int32_t>, kMaxParams> params{};
    int count = 0;
    std::optional<int32_t> param(int i) const { return i < count ? params[i] : std::nullopt; }
};

class DeviceControlScanner {
public:
    enum class Step {
        kNotMine,   // the byte is not part of a device-control instruction: process it normally
        kTaken,     // the byte belongs to one still open
        kComplete,  // the byte ended one: see last()
        kCompleteNotMine,  // one ended just before this byte, which must be processed normally
    };

    Step feed(unsigned char c);
    bool active() const { return state_ != State::kIdle; }
    const DeviceControl& last() const { return current_; }

private:
    enum class State { kIdle, kEscape, kLetter, kParams };
    void finish_param();

    State state_ = State::kIdle;
    DeviceControl current_;
    bool param_open_ = false;
    bool param_has_digits_ = false;
    bool param_negative_ = false;
    int64_t param_value_ = 0;
};

}  // namespace kora::hpgl
