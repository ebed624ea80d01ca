// SPDX-License-Identifier: MIT
#include "line_clock.h"

#include <cmath>
#include <limits>

namespace kora::plotter {

LineClock::LineClock(double chars_per_second, size_t burst, double now)
    : cps_(chars_per_second), burst_(static_cast<double>(burst)), used_until_(now) {}

size_t LineClock::allowance(double now) {
    if (unlimited()) return std::numeric_limits<size_t>::max();
    if ((now - used_until_) * cps_ > burst_) used_until_ = now - burst_ / cps_;
    const double credit = (now - used_until_) * cps_;
    // A hair of tolerance so that a wake-up at exactly time_for(n) finds n characters.
    return credit <= 0 ? 0 : static_cast<size_t>(std::floor(credit + 1e-6));
}

void LineClock::take(size_t n) {
    if (!unlimited()) used_until_ += static_cast<double>(n) / cps_;
}

double LineClock::time_for(size_t n) const {
    if (unlimited()) return used_until_;
    return used_until_ + static_cast<double>(n) / cps_;
}

}  // namespace kora::plotter
