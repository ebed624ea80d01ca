// SPDX-License-Identifier: MIT
// kora-host's progress line on a terminal: requests done of all, time gone and time left at
// the rate since the first answer (the first request may wait on the driver's questions),
// both without the time kora-host was stopped or the driver was asking. Redrawn only between
// requests, never while the driver holds the terminal inside one, and at most a few times a
// second.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kora::host {

// A duration as the progress line shows it: m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds);

class Progress {
public:
    using Clock = std::chrono::steady_clock;
    // Draws on `to` only when `shown` (standard error is a terminal and --quiet is not given).
    Progress(std::FILE* to, size_t total, bool shown, Clock::time_point start = Clock::now());
    // The plot as estimated: after[k], when request k is answered; `end`, when it is done.
    // The time left is then what the estimate still has to go, at the pace seen so far.
    void plan(std::vector<double> after, double end);
    // `done` requests have been answered.
    void step(size_t done, Clock::time_point now = Clock::now());
    // Time that is not the plot's (kora-host stopped, the driver asking on the terminal) is
    // left out of the time gone and of the pace.
    void leave_out(Clock::duration away);
    // The last line stays, ended; nothing is drawn after it.
    void finish(Clock::time_point now = Clock::now());

    // The text of the line, for `done` of the total after `elapsed` seconds, of which
    // `since_first` have gone since the first request was answered.
    static std::string line(size_t done, size_t total, double elapsed, double since_first);
    // The same with the estimate's times of each answer and of the end.
    static std::string line(size_t done, size_t total, double elapsed, double since_first,
                            const std::vector<double>& after, double end);

private:
    void draw(size_t done, Clock::time_point now);

    std::FILE* to_;
    size_t total_;
    bool shown_;
    Clock::time_point start_;
    Clock::time_point first_answer_{};
    Clock::time_point last_{};
    size_t done_ = 0;
    bool drawn_ = false;
    std::vector<double> after_;
    double end_ = 0;
};

}  // namespace kora::host
