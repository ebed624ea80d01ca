// SPDX-License-Identifier: MIT
// HP-GL/2 encoded polylines (PE): flags, pens, fractional bits, 5- and 6-bit digits.
#include "interpreter.h"

#include <algorithm>
#include <cmath>

#include "vectors.h"
#include "units.h"

namespace kora::hpgl {

using namespace detail;

namespace {

constexpr int kMaxFractionBits = 26;

}  // namespace

// Resets the decoder, since flags such as '7' and the fraction bits last until the end of one PE
// instruction and must not leak into the next.
void Interpreter::on_pe_start() {
    settle_dot();
    pe_seven_bit_ = pe_pen_up_next_ = pe_absolute_next_ = pe_have_x_ = false;
    pe_wants_ = PeWants::kCoordinate;
    pe_fraction_bits_ = 0;
    pe_value_ = 0;
    pe_shift_ = 0;
}

// Flag characters all lie below 63, where digits begin, so they can be tested first in either
// digit mode.
void Interpreter::encoded_char(unsigned char c) {
    switch (c) {
    case ';':
        state_ = State::kIdle;
        return;
    case ':':
        pe_wants_ = PeWants::kPen;
        return;
    case '<':
        pe_pen_up_next_ = true;
        return;
    case '>':
        pe_wants_ = PeWants::kFractionBits;
        return;
    case '=':
        pe_absolute_next_ = true;
        return;
    case '7':
        pe_seven_bit_ = true;
        return;
    default:
        break;
    }
    const int bits = pe_seven_bit_ ? 5 : 6;
    int digit = -1;
    bool last = false;
    if (pe_seven_bit_) {
        if (c >= 63 && c <= 94) digit = c - 63;
        if (c >= 95 && c <= 126) digit = c - 95, last = true;
    } else {
        if (c >= 63 && c <= 126) digit = c - 63;
        if (c >= 191 && c <= 254) digit = c - 191, last = true;
    }
    if (digit < 0) return;  // line breaks and other bytes inside the data are ignored
    // Digits beyond 64 bits cannot be held: the number saturates instead of wrapping.
    if (pe_shift_ + bits <= 64) {
        // Digits arrive lowest first. After ten 6-bit or twelve 5-bit digits the shift is 60 and
        // further ones are dropped, which also keeps the negation below from overflowing.
        pe_value_ |= static_cast<uint64_t>(digit) << pe_shift_;
        pe_shift_ += bits;
    }
    if (!last) return;
    const uint64_t u = pe_value_;
    pe_value_ = 0;
    pe_shift_ = 0;
    // Bit 0 is the sign and the rest the magnitude: in 6-bit mode byte 202 is a last digit of 11,
    // giving -5.
    const auto magnitude = static_cast<int64_t>(u >> 1);
    encoded_number((u & 1) ? -magnitude : magnitude);
}

void Interpreter::encoded_number(int64_t v) {
    switch (pe_wants_) {
    case PeWants::kPen:
        // A pen out of range is ignored and the current one stays, but a coordinate is expected
        // next either way.
        if (v >= 0 && v <= kMaxPen) {
            pen_ = static_cast<int>(v);
            sink_.select_pen(pen_);
        }
        pe_wants_ = PeWants::kCoordinate;
        return;
    case PeWants::kFractionBits:
        pe_fraction_bits_ = static_cast<int>(std::clamp<int64_t>(v, 0, kMaxFractionBits));
        pe_wants_ = PeWants::kCoordinate;
        return;
    case PeWants::kCoordinate:
        break;
    }
    // With 2 fraction bits, 10 means 2.5. The first number of a pair waits in pe_x_ until the
    // second completes it.
    const double value = clamp_coordinate(std::ldexp(static_cast<double>(v), -pe_fraction_bits_));
    if (!pe_have_x_) {
        pe_x_ = value;
        pe_have_x_ = true;
        return;
    }
    pe_have_x_ = false;
    Point target;
    if (pe_absolute_next_) {
        target = user_to_plotter(pe_x_, value);
    } else {
        const Point d = user_delta(pe_x_, value);
        target = {cur_.x + d.x, cur_.y + d.y};
    }
    const bool down = !pe_pen_up_next_;
    // down_ must be settled before motion() is called. The pen-up and absolute flags serve one
    // pair only, so the next pair draws and is relative unless flagged again.
    if (!down && !polygon_) lift();
    down_ = down;
    pe_pen_up_next_ = pe_absolute_next_ = false;
    motion(target);
}

}  // namespace kora::hpgl
