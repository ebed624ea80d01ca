// SPDX-License-Identifier: MIT
// The driver's console while a printer plays a job. Nobody sits at a terminal: what the driver
// writes is kept for the job's state message, its questions (LongPlot or standard sheet, the
// length) are answered from the job, and its prompts wait until the operator retries or the
// job is canceled, or until the printer's own retry timer or give-up limit answers them.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace kora::printer {

// How a printer answers prompts on its own: retry every `retry_every` (0: never), give up on the
// job once the plotter has needed a hand for `give_up_after` (0: never).
struct PromptPolicy {
    std::chrono::milliseconds retry_every{0};
    std::chrono::milliseconds give_up_after{0};
};

// The driver's words of a prompt, without its key instructions, on one line: what the job's
// state message shows ("Communications error.").
std::string prompt_words(const std::string& console_text);
// The prompt tells of a plotter that does not answer or a line that failed: the printer is
// then `offline`; any other prompt (the paper check) is `other`.
bool prompt_means_offline(const std::string& prompt);

class JobConsole {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kReturn = 13;
    static constexpr int kEsc = 27;
    // How often a waiting prompt looks whether the job was canceled: PAPPL tells nobody.
    static constexpr std::chrono::milliseconds kCancelLook{200};

    // Called on the job's thread, without the console's lock: with the prompt's words when one
    // starts to wait, with an empty text once it is answered.
    std::function<void(const std::string& prompt)> on_prompt;
    // Asked while a prompt waits: true once the job has been canceled.
    std::function<bool()> job_canceled;

    // A job begins: the answers to the driver's line questions, in order.
    void start_job(std::deque<std::string> line_answers, PromptPolicy policy);
    void end_job();

    // ---- the driver's side (the job's thread)
    void put(uint8_t c);
    int read_key();           // blocks at a prompt: Return to retry, ESC to abort
    bool key_waiting();       // only a canceled job has a key (ESC) waiting
    int read_line(char* buf, size_t cap);  // the next answer; -1 when none is left
    bool input_ended();       // no answer is left: a question asked again is not answered
    // A request was served without a prompt: the plotter is back, the give-up clock stops.
    void served();

    // ---- the operator's side (any thread)
    // Answers the waiting prompt with Return; false when no prompt waits.
    bool retry();
    // The job was canceled: a prompt that waits, and every later one, answers ESC.
    void cancel();

    struct View {
        bool waiting = false;
        std::string prompt;     // the waiting prompt's words
        std::string text;       // what the driver wrote during this job
        bool gave_up = false;   // the give-up limit answered a prompt with ESC
    };
    View view() const;

private:
    int answer_prompt(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<std::string> answers_;
    PromptPolicy policy_;
    std::string text_;
    size_t prompt_from_ = 0;   // where the text of the next prompt begins
    bool waiting_ = false;
    bool retry_asked_ = false;
    bool canceled_ = false;
    bool gave_up_ = false;
    std::string prompt_;
    Clock::time_point trouble_since_{};
    bool in_trouble_ = false;
};

}  // namespace kora::printer
