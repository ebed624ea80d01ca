// SPDX-License-Identifier: MIT
#include "job_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace kora::printer {
namespace {

using namespace std::chrono_literals;

// Checks the console that stands between a driver's keyboard prompts and a print job. Text put in
// byte by byte becomes the prompt once read_key waits, and the answer then comes from retry, from
// a canceled job or from the timers in the policy. Questions that want a whole line are served
// from the answers given to start_job. Since read_key blocks, tests that answer it from outside
// run it on a second thread and wait for the prompt before they act.
void say(JobConsole& c, const std::string& text) {
    for (char ch : text) c.put(static_cast<uint8_t>(ch));
}

// Lines that name keys are dropped and the others joined by one space, whichever way round CR and
// LF come. The offline test gets the shortened words, so it cannot lean on the "Press Return to
// retry" line.
TEST(PromptWords, KeepTheDriversWordsWithoutTheKeys) {
    struct Case {
        const char* console;
        const char* words;
        bool offline;
    } cases[] = {
        {"\n\rCommunications error.\n\rPress Return to retry or ESC to abort plot.\n\r", "Communications error.", true},
        {"\n\rCOM1 lost: /dev/ttyUSB0: Input/output error\n\rCommunications error.\n\rPress Return to retry or ESC "
         "to abort plot.\n\r",
         "COM1 lost: /dev/ttyUSB0: Input/output error Communications error.", true},
        {"\n\rWaiting for an XON status\n\rPlotter may still be in LOCAL mode.\n\rPress Return to retry or ESC to "
         "abort plot.\n\r",
         "Waiting for an XON status Plotter may still be in LOCAL mode.", true},
        {"\r\nYour Plot exceeds the Paper Size along the X axis!\n\rESC to cancel plot. Any other key will continue\n\r",
         "Your Plot exceeds the Paper Size along the X axis!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        EXPECT_EQ(prompt_words(c.console), c.words);
        EXPECT_EQ(prompt_means_offline(c.words), c.offline);
    }
}

class JobConsoleTest : public ::testing::Test {
protected:
    JobConsole console;
    std::mutex seen_mutex;
    std::vector<std::string> prompts;  // what on_prompt was told, in order

    void SetUp() override {
        console.on_prompt = [this](const std::string& words) {
            // read_key runs on another thread in some tests, so the list is locked both here and
            // where a test reads it.
            std::lock_guard lock(seen_mutex);
            prompts.push_back(words);
        };
    }
    // Waits (bounded) until a prompt waits.
    void await_prompt() {
        for (int i = 0; i < 2000 && !console.view().waiting; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(console.view().waiting);
    }
};

TEST_F(JobConsoleTest, RetryAnswersTheWaitingPromptWithReturn) {
    console.start_job({}, {});
    // A retry before the prompt is refused and not stored; otherwise the later read_key would
    // return without waiting.
    EXPECT_FALSE(console.retry()) << "nothing waits yet";
    say(console, "\n\rCommunications error.\n\rPress Return to retry or ESC to abort plot.\n\r");
    auto key = std::async(std::launch::async, [this] { return console.read_key(); });
    await_prompt();
    EXPECT_EQ(console.view().prompt, "Communications error.");
    EXPECT_TRUE(console.retry());
    EXPECT_EQ(key.get(), JobConsole::kReturn);
    EXPECT_FALSE(console.view().waiting);
    std::lock_guard lock(seen_mutex);
    // The empty string tells the listener that the wait is over.
    EXPECT_EQ(prompts, (std::vector<std::string>{"Communications error.", ""}));
}

TEST_F(JobConsoleTest, ACanceledJobAnswersEveryPromptWithEsc) {
    // Atomic because the waiting thread reads it while the test sets it.
    std::atomic<bool> canceled{false};
    console.job_canceled = [&] { return canceled.load(); };
    // The default policy has no timer that ends this wait, so only the cancellation can.
    console.start_job({}, {});
    auto key = std::async(std::launch::async, [this] { return console.read_key(); });
    await_prompt();
    canceled = true;  // PAPPL tells nobody: the wait looks
    EXPECT_EQ(key.get(), JobConsole::kEsc);
    EXPECT_TRUE(console.key_waiting()) << "a LongPlot replay polls for ESC";
    EXPECT_EQ(console.read_key(), JobConsole::kEsc) << "later prompts do not wait";
}

TEST_F(JobConsoleTest, TheRetryTimerAndTheGiveUpLimitAnswerOnTheirOwn) {
    PromptPolicy retrying;
    retrying.retry_every = 300ms;
    console.start_job({}, retrying);
    const auto t0 = JobConsole::Clock::now();
    EXPECT_EQ(console.read_key(), JobConsole::kReturn);
    // Only the lower bound is checked, since a loaded machine may wake the wait late.
    EXPECT_GE(JobConsole::Clock::now() - t0, 300ms);
    EXPECT_FALSE(console.view().gave_up);

    PromptPolicy giving_up;
    giving_up.retry_every = 300ms;
    giving_up.give_up_after = 750ms;
    console.start_job({}, giving_up);
    // The plotter stays away across retries: the trouble counts from the first prompt.
    EXPECT_EQ(console.read_key(), JobConsole::kReturn);
    EXPECT_EQ(console.read_key(), JobConsole::kReturn);
    // Returns come at about 300 and 600 ms. The next would be due at 900, but the limit of 750
    // falls first and gives ESC.
    EXPECT_EQ(console.read_key(), JobConsole::kEsc);
    EXPECT_TRUE(console.view().gave_up);

    // A request served in between means the plotter came back: the clock starts again.
    console.start_job({}, giving_up);
    EXPECT_EQ(console.read_key(), JobConsole::kReturn);
    console.served();
    EXPECT_EQ(console.read_key(), JobConsole::kReturn);
    console.served();
    EXPECT_EQ(console.read_key(), JobConsole::kReturn);
    // Three waits of 300 ms add up to more than 750, yet none counts on from the one before,
    // because served was called in between. start_job has also cleared the mark left by the job
    // that gave up.
    EXPECT_FALSE(console.view().gave_up);
}

TEST_F(JobConsoleTest, LineQuestionsTakeTheJobsAnswersThenInputEnds) {
    console.start_job({"L", "120"}, {});
    char buf[8];
    EXPECT_FALSE(console.input_ended());
    EXPECT_EQ(console.read_line(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "L");
    // Room for 3 holds two characters and the NUL. The "0" that does not fit is dropped and is not
    // left for the next question, so the input has ended after this.
    EXPECT_EQ(console.read_line(buf, 3), 2);
    EXPECT_STREQ(buf, "12") << "cut to the room, NUL-ended";
    EXPECT_TRUE(console.input_ended());
    EXPECT_EQ(console.read_line(buf, sizeof buf), -1) << "a question asked again is not answered";
}

}  // namespace
}  // namespace kora::printer
