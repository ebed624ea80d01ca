// SPDX-License-Identifier: MIT
#include "page_changes.h"

namespace kora::printer {

// Counts changes under a lock and wakes the waiting threads; a waiter passes the count it last
// saw, so a change between two waits makes the next one return at once.
void ChangeSignal::notify() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    changed_.notify_all();
}

uint64_t ChangeSignal::wait(uint64_t seen, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return count_ != seen; });
    return count_;
}

uint64_t ChangeSignal::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

ChangeSignal& page_changes() {
    static ChangeSignal* const signal = new ChangeSignal;
    return *signal;
}

}  // namespace kora::printer
