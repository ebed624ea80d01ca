// SPDX-License-Identifier: MIT
// Something a printer's web page shows has changed: a job's progress, a prompt, the queue, a
// printer's state. Pages that watch wait here rather than look again and again.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kora::printer {

class ChangeSignal {
public:
    using Clock = std::chrono::steady_clock;
    void notify();
    // The count of changes so far, once it differs from `seen` or at `until`, whichever is first.
    uint64_t wait(uint64_t seen, Clock::time_point until);
    uint64_t count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t count_ = 0;
};

// The server's one signal. Never destroyed: PAPPL's client threads are not joined at exit.
ChangeSignal& page_changes();

}  // namespace kora::printer
