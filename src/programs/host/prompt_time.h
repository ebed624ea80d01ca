// SPDX-License-Identifier: MIT
// The time the driver spends asking on the terminal inside requests, for the progress line to
// leave out. The driver takes the terminal's foreground for its questions and prompts and
// gives it back before it replies; nothing tells a process that its terminal changed hands,
// so a thread looks a few times a second.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kora::host {

class PromptTime {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kLookEvery = std::chrono::milliseconds(100);

    // Looks at the terminal `fd` when `watched`; else no time is the driver's.
    PromptTime(int fd, bool watched);
    ~PromptTime();
    PromptTime(const PromptTime&) = delete;
    PromptTime& operator=(const PromptTime&) = delete;

    // A request is on its way.
    void sent();
    // Its reply came: the time the terminal was another group's since sent().
    Clock::duration answered();

    // The reckoning, with the terminal `ours` (our group in its foreground) or not at `now`.
    // A request sent while the terminal was not ours (kora-host in the background) counts
    // nothing; a look after a long gap (kora-host stopped) counts no more than two looks'
    // time, since that gap is left out as stopped time already.
    void sent(Clock::time_point now, bool ours);
    void look(Clock::time_point now, bool ours);

private:
    bool ours() const;
    void watch();

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool in_request_ = false;
    bool sent_ours_ = false;
    Clock::time_point last_look_{};
    Clock::duration away_{};
    std::thread thread_;
};

}  // namespace kora::host
