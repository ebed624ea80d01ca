// SPDX-License-Identifier: MIT
// How many characters a rate lets through by a given time. The plotter uses one for its line
// (it never takes bytes faster than they could arrive) and one for working off its buffer.
// Idle time earns at most `burst` characters, as a UART's FIFO would hold.
#pragma once
#include <cstddef>

namespace kora::plotter {

class LineClock {
public:
    // chars_per_second 0: no limit.
    LineClock(double chars_per_second, size_t burst, double now);

    bool unlimited() const { return cps_ <= 0; }
    // Characters that may pass at `now`.
    size_t allowance(double now);
    void take(size_t n);
    // The time at which `n` characters will have been allowed (now or later).
    double time_for(size_t n) const;

private:
    double cps_;
    double burst_;
    double used_until_;  // the line has carried everything taken up to this time
};

}  // namespace kora::plotter
