// SPDX-License-Identifier: MIT
#include "link/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver_fixture.h"

namespace kora::test {
namespace {

const std::string kXonPrompt =
    "\n\rWaiting for an XON status\n\rPlotter may still be in LOCAL mode."
    "\n\rPress Return to retry or ESC to abort plot.\n\r";
const std::string kCommPrompt =
    "\n\rCommunications error.\n\rPress Return to retry or ESC to abort plot.\n\r";
const std::string kXoff(1, static_cast<char>(XOFF));
const std::string kXon(1, static_cast<char>(XON));

int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

class ChannelTest : public DriverTest {
protected:
    // Status reads that one port_receive makes before it gives up, with timeout_count 100.
    static constexpr uint32_t kReadsPerWait = 102;

    // Each fruitless read of the XON wait is one silent port_receive.
    void plotter_pauses(uint32_t fruitless_reads) {
        fake.plotter_sends(kXoff);
        fake.plotter_sends(kXon, fruitless_reads * kReadsPerWait);
    }

    // For each byte handed to the line: the serial_await calls made before it.
    void record_awaits_per_byte() {
        fake.on_tx = [this](FakePlatform& f, uint16_t port, uint8_t) {
            awaits_at_tx.push_back(f.ports[port].awaits);
        };
    }
    std::vector<int> awaits_at_tx;
};

// ---- destinations

TEST_F(ChannelTest, NothingMovesForAnEmptyTextOrAStoppedPlot) {
    struct Case {
        const char* name;
        bool to_file;
        bool stopped;
        const char* text;
    } cases[] = {
        {"empty text to port", false, false, ""},
        {"empty text to file", true, false, ""},
        {"stopped, port", false, true, "PU0,0;"},
        {"stopped, file", true, true, "PU0,0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.to_file) capture_texts();
        st.output_stopped = c.stopped ? 1 : 0;
        fake.plotter_sends(kXoff);
        send_text(st, c.text);
        EXPECT_TRUE(texts().empty());
        EXPECT_EQ(fake.ports[0].status_reads, 0u);
        EXPECT_EQ(fake.ports[0].send_attempts, 0);
        EXPECT_EQ(fake.ports[0].rx.size(), 1u);
    }
    reset();
    send_bytes(st, reinterpret_cast<const uint8_t*>("AB"), -1);
    EXPECT_EQ(fake.ports[0].send_attempts, 0);
}

TEST_F(ChannelTest, FileOutputTakesEachTextWholeAndLeavesThePortAlone) {
    capture_texts();
    fake.plotter_sends(kXoff);
    send_text(st, "IN;");
    send_text(st, "PU0,0;");
    file_put_byte(st, 'X');
    EXPECT_EQ(texts(), (std::vector<std::string>{"IN;", "PU0,0;", "X"}));
    EXPECT_EQ(fake.files["capture.plt"], "IN;PU0,0;X");
    EXPECT_EQ(fake.ports[0].status_reads, 0u);
    EXPECT_EQ(fake.ports[0].send_attempts, 0);
    EXPECT_EQ(fake.take_console(), "");
}

TEST_F(ChannelTest, ErasedFileDiscardsWhatIsSent) {
    st.to_file = 1;
    st.out_file = kNoFile;
    send_text(st, "PD10,10;");
    EXPECT_TRUE(fake.file_writes.empty());
    EXPECT_EQ(fake.ports[0].send_attempts, 0);
    EXPECT_EQ(fake.ports[0].status_reads, 0u);
    EXPECT_EQ(st.output_stopped, 0);
}

TEST_F(ChannelTest, FailedFileWriteStopsThePlotWithOneMessage) {
    capture_texts();
    std::snprintf(st.out_path, sizeof st.out_path, "C:PLOT.PLT");
    fake.fail_writes = true;
    send_text(st, "PU0,0;");
    send_text(st, "PD5,5;");
    file_put_byte(st, ';');
    EXPECT_EQ(fake.take_console(), "\n\rCan't write C:PLOT.PLT (disk full?). Plot stopped.\n\r");
    EXPECT_EQ(texts().size(), 1u);
    EXPECT_EQ(st.output_stopped, 1);
    EXPECT_EQ(st.functions_canceled, 1);
}

TEST_F(ChannelTest, FullDiskKeepsWhatFitAndStops) {
    capture_texts();
    std::snprintf(st.out_path, sizeof st.out_path, "OUT.PLT");
    fake.disk_room = 4;
    send_text(st, "PU0,0;");
    EXPECT_EQ(fake.files["capture.plt"], "PU0,");
    EXPECT_EQ(count_of(fake.take_console(), "Can't write OUT.PLT"), 1);
    EXPECT_EQ(st.output_stopped, 1);
}

TEST_F(ChannelTest, TextLongerThanOneCountGoesOutWhole) {
    capture_texts();
    std::string big(40000, 'x');
    send_text(st, big.c_str());
    std::string written;
    for (const std::string& piece : texts()) written += piece;
    EXPECT_EQ(written, big);
}

// ---- serial sending and pacing

TEST_F(ChannelTest, EachByteCostsOneStatusReadAndOneSend) {
    send_text(st, "PA1,2;");
    EXPECT_EQ(fake.take_tx(), "PA1,2;");
    EXPECT_EQ(fake.ports[0].status_reads, 6u);
    EXPECT_EQ(fake.ports[0].awaits, 0);  // a silent plotter is never waited for
    EXPECT_EQ(fake.ports[0].send_attempts, 6);
}

TEST_F(ChannelTest, UsesTheChosenPort) {
    st.com_port = 1;
    fake.plotter_sends(kXoff, 0, 0);
    send_text(st, "SP1;");
    EXPECT_EQ(fake.take_tx(1), "SP1;");
    EXPECT_EQ(fake.take_tx(0), "");
    EXPECT_EQ(fake.ports[0].status_reads, 0u);
}

TEST_F(ChannelTest, XoffHoldsTheByteUntilXon) {
    record_awaits_per_byte();
    plotter_pauses(3);
    send_text(st, "AB");
    EXPECT_EQ(fake.take_tx(), "AB");
    // One read takes the XOFF, three find nothing, the fifth brings the XON; then 'A' goes.
    EXPECT_EQ(awaits_at_tx, (std::vector<int>{5, 5}));
    EXPECT_TRUE(fake.ports[0].rx.empty());
    EXPECT_EQ(fake.take_console(), "");
}

TEST_F(ChannelTest, XonRightAfterXoffSendsAtOnce) {
    record_awaits_per_byte();
    fake.plotter_sends(kXoff + kXon);
    send_text(st, "AB");
    EXPECT_EQ(fake.take_tx(), "AB");
    EXPECT_EQ(awaits_at_tx, (std::vector<int>{2, 2}));
}

TEST_F(ChannelTest, OtherBytesWhileSendingAreTakenAndDropped) {
    record_awaits_per_byte();
    fake.plotter_sends(kXon + "Z");
    send_text(st, "ABC");
    EXPECT_EQ(fake.take_tx(), "ABC");
    EXPECT_EQ(awaits_at_tx, (std::vector<int>{1, 2, 2}));
    EXPECT_TRUE(fake.ports[0].rx.empty());
}

TEST_F(ChannelTest, NoClipCheckNeverLooksAtTheLine) {
    st.no_clip_check = 1;
    fake.plotter_sends(kXoff);
    send_text(st, "PD1,1;");
    EXPECT_EQ(fake.take_tx(), "PD1,1;");
    EXPECT_EQ(fake.ports[0].status_reads, 0u);
    EXPECT_EQ(fake.ports[0].rx.size(), 1u);
}

// ---- bursts: a machine that hands over several bytes a call, as the POSIX port does

// Up to `per_call` bytes a call; with stop_at_input, nothing while a received byte waits.
class BurstingPlatform : public FakePlatform {
public:
    size_t per_call = 5;
    std::vector<size_t> handed;  // bytes each call took
    int serial_send_burst(uint16_t port, const uint8_t* data, size_t n, bool stop_at_input) override {
        if (stop_at_input && (serial_status(port) & kLineDataReady) != 0) {
            handed.push_back(0);
            return 0;
        }
        size_t k = std::min(n, per_call);
        for (size_t i = 0; i < k; ++i) {
            if (!serial_send(port, data[i])) {
                handed.push_back(i);
                return i > 0 ? static_cast<int>(i) : -1;
            }
        }
        handed.push_back(k);
        return static_cast<int>(k);
    }
};

TEST_F(ChannelTest, BurstsCarryTheTextAndStopForXoffUntilXon) {
    BurstingPlatform m;
    st.sys = &m;
    // The plotter says XOFF once the first burst is on the line, XON after two silent waits.
    m.on_tx = [](FakePlatform& f, uint16_t port, uint8_t) {
        if (f.ports[port].tx.size() == 5) {
            f.plotter_sends(kXoff);
            f.plotter_sends(kXon, 2 * kReadsPerWait);
        }
    };
    send_text(st, "PA10,20;PA30,40;");
    EXPECT_EQ(m.take_tx(), "PA10,20;PA30,40;");
    EXPECT_TRUE(m.ports[0].rx.empty()) << "XOFF and XON both taken before the next byte";
    EXPECT_EQ(m.handed, (std::vector<size_t>{5, 5, 5, 1}));
    EXPECT_EQ(m.take_console(), "");

    // A stray byte before a burst is taken and dropped; the burst then goes.
    m.handed.clear();
    m.plotter_sends("Z");
    send_text(st, "SP1;");
    EXPECT_EQ(m.take_tx(), "SP1;");
    EXPECT_TRUE(m.ports[0].rx.empty());

    // A burst that times out is the byte's time-out: tried again, then the prompt.
    m.handed.clear();
    m.ports[0].send_results.assign(6, false);
    m.type("\r");
    send_text(st, "PU;");
    EXPECT_EQ(m.take_tx(), "PU;");
    EXPECT_EQ(m.take_console(), kCommPrompt + "\r");
    EXPECT_EQ(m.ports[0].reopened_after, (std::vector<int>{6 + 16 + 4}));
}

// ---- the XON wait and its prompt

TEST_F(ChannelTest, XonPromptComesAtTheSeventhFruitlessRead) {
    struct Case {
        uint16_t timeout_count;
        uint32_t fruitless;  // reads that find no XON before it comes
        int prompts;
    } cases[] = {
        {100, 6, 0}, {100, 7, 1}, {100, 13, 1}, {100, 14, 2},
        {19, 1, 0},  {19, 2, 1},  {10000, 502, 1}, {10000, 501, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timeout_count " << c.timeout_count << ", "
                                        << c.fruitless << " fruitless reads");
        reset();
        st.timeout_count = c.timeout_count;
        fake.plotter_sends(kXoff);
        fake.plotter_sends(kXon, c.fruitless * (c.timeout_count + 2u));
        fake.type("\r\r\r");
        send_text(st, "A");
        std::string console = fake.take_console();
        EXPECT_EQ(count_of(console, kXonPrompt), c.prompts);
        EXPECT_EQ(fake.take_tx(), "A");
        EXPECT_EQ(fake.ports[0].awaits, 1 + static_cast<int>(c.fruitless) + 1);
        EXPECT_EQ(st.output_stopped, 0);
    }
}

TEST_F(ChannelTest, TwoPausesInOneTextShareTheCount) {
    // 4 + 3 fruitless reads: one prompt within one text, none when the pauses fall in two.
    plotter_pauses(4);
    plotter_pauses(3);
    fake.type("\r");
    send_text(st, "AB");
    EXPECT_EQ(fake.take_tx(), "AB");
    EXPECT_EQ(fake.take_console(), kXonPrompt + "\r");

    reset();
    plotter_pauses(4);
    send_text(st, "A");
    plotter_pauses(3);
    send_text(st, "B");
    EXPECT_EQ(fake.take_tx(), "AB");
    EXPECT_EQ(fake.take_console(), "");
}

TEST_F(ChannelTest, EscAtTheXonPromptDropsTheRestOfTheText) {
    struct Case {
        const char* name;
        const char* keys;  // empty: the console has ended, which answers as ESC
    } cases[] = {{"ESC", "\x1b"}, {"console ended", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        send_text(st, "A");
        fake.plotter_sends(kXoff);
        fake.type(c.keys);
        send_text(st, "BCD");
        send_text(st, "EF");
        EXPECT_EQ(fake.take_tx(), "A");
        EXPECT_EQ(count_of(fake.take_console(), kXonPrompt), 1);
        EXPECT_EQ(st.output_stopped, 1);
        EXPECT_EQ(st.functions_canceled, 1);
        EXPECT_EQ(fake.ports[0].awaits, 1 + 7);
    }
}

TEST_F(ChannelTest, CtrlCAtTheXonPromptWaitsForXonThenSendsNothing) {
    fake.plotter_sends(kXoff);
    fake.plotter_sends(kXon, 9 * kReadsPerWait);
    fake.type("\x03");
    send_text(st, "ABC");
    EXPECT_EQ(fake.take_tx(), "");
    EXPECT_EQ(fake.take_console(), kXonPrompt + "^C");
    EXPECT_TRUE(fake.ports[0].rx.empty());  // the wait went on until the XON
    EXPECT_EQ(fake.ports[0].send_attempts, 0);
    EXPECT_EQ(st.output_stopped, 1);
    EXPECT_EQ(st.functions_canceled, 1);
}

// ---- send time-outs and the communications-error prompt

TEST_F(ChannelTest, TimedOutByteIsTriedSixTimesBeforeThePrompt) {
    struct Case {
        int failures;
        int16_t retries_before;
        const char* keys;
        int prompts;
        int attempts;
        int16_t retries_after;
    } cases[] = {
        {0, 0, "", 0, 1, 0},
        {5, 0, "", 0, 6, 5},
        {6, 0, "\r", 1, 7, 0},
        {1, 5, "\r", 1, 2, 0},  // earlier time-outs of the plot: no resend before the prompt
        {1, 4, "", 0, 2, 5},
        {12, 0, "\r\r", 2, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failures << " failures after " << c.retries_before);
        reset();
        st.comm_retries = c.retries_before;
        fake.ports[0].send_results.assign(static_cast<size_t>(c.failures), false);
        fake.type(c.keys);
        send_text(st, "Q");
        EXPECT_EQ(fake.take_tx(), "Q");
        EXPECT_EQ(fake.ports[0].send_attempts, c.attempts);
        EXPECT_EQ(count_of(fake.take_console(), kCommPrompt), c.prompts);
        EXPECT_EQ(st.comm_retries, c.retries_after);
        EXPECT_EQ(st.output_stopped, 0);
    }
}

// A port that went away (an adapter pulled, a server restarted) is opened again by the key that
// retries, before the retry; ESC and Ctrl-C give up without touching it.
TEST_F(ChannelTest, ReturnAtTheCommunicationsPromptReopensThePortFirst) {
    fake.ports[0].send_results.assign(12, false);
    fake.type("\r\r");
    send_text(st, "Q");
    EXPECT_EQ(fake.take_tx(), "Q");
    EXPECT_EQ(fake.ports[0].reopened_after, (std::vector<int>{6, 12}));

    for (const char* key : {"\x1b", "\x03"}) {
        SCOPED_TRACE(key);
        reset();
        fake.ports[0].send_results.assign(6, false);
        fake.type(key);
        send_text(st, "Q");
        EXPECT_TRUE(fake.ports[0].reopened_after.empty());
        EXPECT_EQ(st.output_stopped, 1);
    }
}

TEST_F(ChannelTest, TimeOutsAddUpOverThePlot) {
    fake.ports[0].send_results = {false, false, false, true, false, false, true, false};
    fake.type("\r");
    send_text(st, "A");
    send_text(st, "B");
    EXPECT_EQ(st.comm_retries, 5);
    EXPECT_EQ(fake.take_console(), "");
    send_text(st, "C");  // the sixth time-out of the plot asks at once
    EXPECT_EQ(fake.take_console(), kCommPrompt + "\r");
    EXPECT_EQ(fake.take_tx(), "ABC");
    EXPECT_EQ(fake.ports[0].send_attempts, 9);
}

TEST_F(ChannelTest, EscOrCtrlCAtTheCommunicationsPrompt) {
    struct Case {
        const char* key;
        const char* echo;
        int attempts;
    } cases[] = {
        {"\x1b", "\x1b", 6},  // the byte and the rest of the text are dropped
        {"\x03", "^C", 6},  // Ctrl-C stops the plot; the retry then returns at once
        {"", "", 6},      // an ended console answers as ESC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo);
        reset();
        fake.ports[0].send_results.assign(20, false);
        fake.type(c.key);
        send_text(st, "XYZ");
        send_text(st, "W");
        EXPECT_EQ(fake.take_tx(), "");
        EXPECT_EQ(fake.take_console(), kCommPrompt + c.echo);
        EXPECT_EQ(fake.ports[0].send_attempts, c.attempts);
        EXPECT_EQ(st.output_stopped, 1);
        EXPECT_EQ(st.functions_canceled, 1);
    }
}

TEST_F(ChannelTest, ALineTheSystemGaveUpSaysWhyAtThePrompt) {
    for (uint16_t port : {0, 1}) {
        SCOPED_TRACE(port);
        reset();
        st.com_port = port;
        fake.ports[port].send_results.assign(12, false);
        fake.ports[port].failure = "/dev/ttyUSB0: Input/output error";
        fake.type("\r\r");
        send_text(st, "Q");
        const std::string lost = "\n\rCOM" + std::to_string(port + 1) + " lost: /dev/ttyUSB0: Input/output error";
        const std::string in_flight =
            "\n\rWhat was on its way may not have been drawn; once it is back, Return sets the plotter"
            "\n\rup again and goes on from the last point sent.";
        // Told once, before the first prompt; the second prompt is the plain one.
        EXPECT_EQ(fake.take_console(), lost + in_flight + kCommPrompt + "\r" + kCommPrompt + "\r");
        EXPECT_EQ(fake.take_tx(0) + fake.take_tx(1), "Q");
    }
}

// ---- receiving and set-up

TEST_F(ChannelTest, PortReceiveWaitsPollsPlusTwoReads) {
    struct Case {
        uint16_t polls;
        uint32_t byte_after;  // silent status reads before the byte is there
        int result;
    } cases[] = {
        {0, 0, 'K'},  {0, 1, 'K'},  {0, 2, -1},
        {100, 101, 'K'}, {100, 102, -1}, {65535, 65536, 'K'}, {65535, 65537, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "polls " << c.polls << ", byte after " << c.byte_after);
        reset();
        fake.plotter_sends("K", c.byte_after);
        EXPECT_EQ(port_receive(st, 0, c.polls), c.result);
        EXPECT_EQ(fake.ports[0].awaits, 1);
        uint64_t reads = c.result < 0 ? c.polls + 2u : c.byte_after + 1u;
        EXPECT_EQ(fake.ports[0].status_reads, reads);
    }
    reset();
    EXPECT_EQ(port_receive(st, 0, 0), -1);
    EXPECT_EQ(fake.ports[0].status_reads, 2u);
}

TEST_F(ChannelTest, PortReceiveReturnsHighBytesUnsigned) {
    fake.plotter_sends("\xFF");
    EXPECT_EQ(port_receive(st, 0, 5), 255);
}

TEST_F(ChannelTest, PortSetupNamesTheDeviceItCannotUse) {
    port_setup(st, 0);
    EXPECT_EQ(fake.ports[0].init_calls, 1);
    EXPECT_EQ(fake.take_console(), "");

    fake.serial_ok = false;
    fake.serial_why = "/dev/ttyUSB7: No such file or directory";
    port_setup(st, 1);
    EXPECT_EQ(fake.ports[1].init_calls, 1);
    EXPECT_EQ(fake.take_console(), "\n\rCannot use COM2: /dev/ttyUSB7: No such file or directory\n\r");
    EXPECT_EQ(st.output_stopped, 0);  // the port then behaves as a dead line
}

}  // namespace
}  // namespace kora::test
