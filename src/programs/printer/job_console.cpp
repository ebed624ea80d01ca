// SPDX-License-Identifier: MIT
#include "job_console.h"

#include <algorithm>
#include <cstring>

namespace kora::printer {

namespace {

// Lines of a prompt that tell a terminal's user which key to press.
constexpr const char* kKeyLines[] = {
    "Press Return to retry or ESC to abort plot.",
    "ESC to cancel plot. Any other key will continue",
};
// The driver's text of one job is short; a job that loops on prompts for days keeps its tail.
constexpr size_t kTextKept = 64 * 1024;

// Compares whole trimmed lines, so a prompt line that merely contains one of these instructions is
// kept.
bool is_key_line(const std::string& line) {
    for (const char* k : kKeyLines) {
        if (line == k) return true;
    }
    return false;
}

}  // namespace

// "Communications error.", CR LF, "Press Return to retry or ESC to abort plot." gives
// "Communications error."; text of blanks and key lines alone gives an empty string.
std::string prompt_words(const std::string& console_text) {
    std::string words, line;
    auto close_line = [&] {
        size_t a = line.find_first_not_of(' ');
        size_t b = line.find_last_not_of(' ');
        if (a != std::string::npos) {
            std::string trimmed = line.substr(a, b - a + 1);
            if (!is_key_line(trimmed)) {
                if (!words.empty()) words += ' ';
                words += trimmed;
            }
        }
        line.clear();
    };
    for (char c : console_text) {
        if (c == '\n' || c == '\r') {
            close_line();
        } else if (static_cast<unsigned char>(c) >= ' ') {
            line += c;
        }
    }
    close_line();
    return words;
}

bool prompt_means_offline(const std::string& prompt) {
    return prompt.find("LOCAL mode") != std::string::npos ||
           prompt.find("Communications error.") != std::string::npos;
}

void JobConsole::start_job(std::deque<std::string> line_answers, PromptPolicy policy) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(line_answers);
    policy_ = policy;
    text_.clear();
    prompt_from_ = 0;
    waiting_ = retry_asked_ = canceled_ = gave_up_ = in_trouble_ = false;
    prompt_.clear();
}

// text_ and gave_up_ stay, so view() can still tell how the job ended; start_job clears them.
void JobConsole::end_job() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    waiting_ = false;
    prompt_.clear();
}

void JobConsole::put(uint8_t c) {
    std::lock_guard lock(mutex_);
    text_.push_back(static_cast<char>(c));
    // Trimming only at twice the kept size makes the erase at the front rare. The prompt's start
    // moves with the text: at 131073 bytes cut is 65537, and a prompt that began at 131000 now
    // begins at 65463.
    if (text_.size() > 2 * kTextKept) {
        const size_t cut = text_.size() - kTextKept;
        text_.erase(0, cut);
        prompt_from_ = prompt_from_ > cut ? prompt_from_ - cut : 0;
    }
}

int JobConsole::read_key() {
    std::unique_lock lock(mutex_);
    return answer_prompt(lock);
}

int JobConsole::answer_prompt(std::unique_lock<std::mutex>& lock) {
    const std::string words = prompt_words(text_.substr(prompt_from_));
    prompt_from_ = text_.size();
    if (canceled_) return kEsc;
    const Clock::time_point start = Clock::now();
    // Only the first prompt of a row starts the give-up clock, so automatic retries do not set it
    // back; served() ends the row.
    if (!in_trouble_) {
        in_trouble_ = true;
        trouble_since_ = start;
    }
    // Set before report() releases the lock: a retry() during the callback is then accepted, and
    // the loop sees its flag before it first waits.
    waiting_ = true;
    retry_asked_ = false;
    prompt_ = words;
    auto report = [&](const std::string& what) {
        if (!on_prompt) return;
        lock.unlock();
        on_prompt(what);
        lock.lock();
    };
    report(words);

    // Cancel and give-up both leave with this ESC; cancel is looked at first and wins over a
    // retry.
    int key = kEsc;
    for (;;) {
        if (canceled_) break;
        if (retry_asked_) {
            key = kReturn;
            break;
        }
        const Clock::time_point now = Clock::now();
        // With a retry every 30 s and a limit of 5 min, repeated prompts get Return until 5 min
        // after the first one, then ESC.
        if (policy_.give_up_after.count() > 0 && now - trouble_since_ >= policy_.give_up_after) {
            gave_up_ = true;
            break;
        }
        if (policy_.retry_every.count() > 0 && now - start >= policy_.retry_every) {
            key = kReturn;
            break;
        }
        Clock::time_point next = now + kCancelLook;
        if (policy_.give_up_after.count() > 0) next = std::min(next, trouble_since_ + policy_.give_up_after);
        if (policy_.retry_every.count() > 0) next = std::min(next, start + policy_.retry_every);
        answered_.wait_until(lock, next);
        // Asked without the lock, since a callback that used the console would otherwise deadlock
        // on mutex_.
        if (job_canceled && !canceled_) {
            lock.unlock();
            const bool gone = job_canceled();
            lock.lock();
            if (gone) canceled_ = true;
        }
    }
    waiting_ = false;
    retry_asked_ = false;
    prompt_.clear();
    report("");
    return key;
}

bool JobConsole::key_waiting() {
    std::lock_guard lock(mutex_);
    return canceled_;
}

int JobConsole::read_line(char* buf, size_t cap) {
    std::lock_guard lock(mutex_);
    // The question's own text must not show up in the next prompt's words.
    prompt_from_ = text_.size();
    // A zero cap leaves before cap - 1 can wrap, and uses up no answer. With cap 4, "1234" is cut
    // to "123" and 3 is returned.
    if (answers_.empty() || cap == 0) return -1;
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    const size_t n = a.size() < cap - 1 ? a.size() : cap - 1;
    std::memcpy(buf, a.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

bool JobConsole::input_ended() {
    std::lock_guard lock(mutex_);
    return answers_.empty();
}

void JobConsole::served() {
    std::lock_guard lock(mutex_);
    in_trouble_ = false;
    prompt_from_ = text_.size();
}

bool JobConsole::retry() {
    std::lock_guard lock(mutex_);
    // Without a waiting prompt nothing is stored, so no Return is left over for a later one.
    if (!waiting_) return false;
    retry_asked_ = true;
    answered_.notify_all();
    return true;
}

void JobConsole::cancel() {
    std::lock_guard lock(mutex_);
    canceled_ = true;
    answered_.notify_all();
}

JobConsole::View JobConsole::view() const {
    std::lock_guard lock(mutex_);
    return View{waiting_, prompt_, text_, gave_up_};
}

}  // namespace kora::printer
