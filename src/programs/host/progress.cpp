// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cmath>

#include "estimate/estimate.h"

namespace kora::host {

namespace {

// Keeps one terminal line current with the requests answered, the time gone and the time left.
// step() records the count and the moment of the first answer, then calls draw() unless the last
// drawing is under 200 ms old; draw() turns clock readings into seconds and line() makes the text.
// leave_out() moves the starting points, and finish() draws once more regardless of the interval.
constexpr auto kRedraw = std::chrono::milliseconds(200);

}  // namespace

// Rounds to whole seconds before splitting, so 59.6 reads 1:00 and not 0:60; 3725 reads 1:02:05.
// Negative values and NaN become 0:00.
std::string clock_text(double seconds) {
    const long s = std::lround(std::fmax(0, seconds));
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

Progress::Progress(std::FILE* to, size_t total, bool shown, Clock::time_point start)
    : to_(to), total_(total), shown_(shown), start_(start) {}

std::string Progress::line(size_t done, size_t total, double elapsed, double since_first) {
    return line(done, total, elapsed, since_first, {}, 0);
}

std::string Progress::line(size_t done, size_t total, double elapsed, double since_first,
                           const std::vector<double>& after, double end) {
    std::string text = "kora-host: " + std::to_string(done) + " of " + std::to_string(total) +
                       " requests, " + clock_text(elapsed);
    const double left = estimate::time_left(done, total, since_first, after, end);
    // NaN means there is no time left to give, and the line ends after the time gone.
    if (!std::isnan(left)) text += ", " + clock_text(left) + " left";
    return text;
}

void Progress::plan(std::vector<double> after, double end) {
    after_ = std::move(after);
    end_ = end;
}

void Progress::step(size_t done, Clock::time_point now) {
    // done_ still holds the previous count here, so this catches the step from none to some.
    if (done_ == 0 && done > 0) first_answer_ = now;
    done_ = done;
    if (!shown_ || (drawn_ && now - last_ < kRedraw)) return;
    draw(done, now);
}

void Progress::leave_out(Clock::duration away) {
    start_ += away;
    // Before the first answer there is nothing to shift: step() will set first_answer_ later.
    if (done_ > 0) first_answer_ += away;
}

void Progress::finish(Clock::time_point now) {
    // With no line drawn there is none to end, so no stray newline is written.
    if (!shown_ || !drawn_) return;
    draw(done_, now);
    std::fputc('\n', to_);
    std::fflush(to_);
    shown_ = false;
}

void Progress::draw(size_t done, Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double since_first = done > 0 ? std::chrono::duration<double>(now - first_answer_).count() : 0;
    // From the line's start, the rest of the line cleared: the driver's texts end with "\n\r".
    std::fprintf(to_, "\r%s\x1b[K", line(done, total_, elapsed, since_first, after_, end_).c_str());
    std::fflush(to_);
    drawn_ = true;
    last_ = now;
}

}  // namespace kora::host
