// SPDX-License-Identifier: MIT
#include "prompt_time.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace kora::host {

// Adds up the time another process group holds the terminal's foreground while a request is out.
// sent() opens a request, the thread in watch() calls look() about every 100 ms, and answered()
// closes it and hands over the sum, reset to zero. Unwatched, no thread starts and the public
// sent() without arguments does nothing.
PromptTime::PromptTime(int fd, bool watched) : fd_(fd) {
    if (!watched) return;
    // The job signals are the play loop's: the thread never runs their handlers.
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so everything is blocked just across the
    // start and the old mask then restored.
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] { watch(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

PromptTime::~PromptTime() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool PromptTime::ours() const { return ::tcgetpgrp(fd_) == ::getpgrp(); }

void PromptTime::sent() {
    if (thread_.joinable()) sent(Clock::now(), ours());
}

PromptTime::Clock::duration PromptTime::answered() {
    // Without a thread, the sent() that takes a time may still have opened a request.
    if (!thread_.joinable() && !in_request_) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    in_request_ = false;
    const Clock::duration away = away_;
    away_ = {};
    return away;
}

void PromptTime::sent(Clock::time_point now, bool ours) {
    std::lock_guard<std::mutex> lock(mutex_);
    in_request_ = true;
    sent_ours_ = ours;
    last_look_ = now;
}

void PromptTime::look(Clock::time_point now, bool ours) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looks 100 ms apart add 100 ms; a gap of 5 s adds only 200 ms.
    if (in_request_ && sent_ours_ && !ours) away_ += std::min(now - last_look_, 2 * kLookEvery);
    last_look_ = now;
}

void PromptTime::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
        wake_.wait_for(lock, kLookEvery);
        if (done_ || !in_request_) continue;
        // look() locks mutex_ itself, and a std::mutex cannot be locked twice by one thread.
        lock.unlock();
        const bool now_ours = ours();
        look(Clock::now(), now_ours);
        lock.lock();
    }
}

}  // namespace kora::host
