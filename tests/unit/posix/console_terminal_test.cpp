// SPDX-License-Identifier: MIT
// The console on a terminal (a pseudo-terminal here): raw keys, edited lines, the key test of a
// canonical terminal, the settings put back after every read, a terminal that dies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "posix_console.h"
#include "posix_syscalls.h"

namespace kora {
namespace {

// Keys to type once the console waits for input, that is, once it has set its mode: the
// line discipline treats a key by the mode in force when the key arrives.
std::string g_keys;
int g_master = -1;
termios g_seen{};  // the settings in force while the console waited
bool g_seen_valid = false;

int poll_then_type(pollfd* fds, nfds_t n, int timeout) {
    if (!g_keys.empty()) {
        g_seen_valid = ::tcgetattr(fds[0].fd, &g_seen) == 0;
        [[maybe_unused]] ssize_t w = ::write(g_master, g_keys.data(), g_keys.size());
        g_keys.clear();
    }
    return ::poll(fds, n, timeout);
}

class ConsoleTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
        g_master = master_;
        g_keys.clear();
        g_seen_valid = false;
        sys_calls().poll = poll_then_type;
    }
    void TearDown() override {
        sys_calls() = real_sys_calls();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }

    void type_when_waiting(const std::string& keys) { g_keys = keys; }

    // What the terminal shows (echo and output), as far as it is there now.
    std::string screen() {
        std::string s;
        char buf[256];
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0) break;
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }

    void expect_settings_restored(const termios& want) {
        termios now{};
        ASSERT_EQ(::tcgetattr(slave_, &now), 0);
        EXPECT_EQ(now.c_lflag, want.c_lflag);
        EXPECT_EQ(now.c_iflag, want.c_iflag);
        EXPECT_EQ(now.c_cc[VMIN], want.c_cc[VMIN]);
        EXPECT_EQ(now.c_cc[VTIME], want.c_cc[VTIME]);
    }

    int master_ = -1;
    int slave_ = -1;
    termios original_{};
};

TEST_F(ConsoleTerminalTest, KeyReadIsRawAndRestored) {
    struct Case {
        const char* name;
        std::string keys;
        int code;
    };
    const Case cases[] = {
        {"Ctrl-C arrives as a key", "\x03", 3},
        {"Return is 13, not a newline", "\r", 13},
        {"ESC", "\x1b", 27},
        {"Ctrl-S is not flow control", "\x13", 0x13},
        {"a letter", "a", 'a'},
        {"a byte above 127", "\xe9", 0xe9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosixConsole console(slave_, slave_);
        type_when_waiting(c.keys);
        EXPECT_EQ(console.read_key(), c.code);
        ASSERT_TRUE(g_seen_valid);
        EXPECT_EQ(g_seen.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(g_seen.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(screen(), "");  // no echo
        expect_settings_restored(original_);
    }
}

TEST_F(ConsoleTerminalTest, LineReadUsesTheTerminalsEditingWithoutSignalKeys) {
    struct Case {
        const char* name;
        bool start_raw;  // the terminal is not canonical when the console starts
    };
    for (const Case& c : {Case{"from canonical", false}, Case{"from raw", true}}) {
        SCOPED_TRACE(c.name);
        termios start = original_;
        if (c.start_raw) {
            start.c_lflag &= ~(ICANON | ECHO);
            ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &start), 0);
        }
        PosixConsole console(slave_, slave_);
        type_when_waiting("ab\x7f" "c\x03" "d\r");  // DEL erases b; Ctrl-C stays in the line
        char buf[80];
        EXPECT_EQ(console.read_line(buf, 64), 4);
        EXPECT_STREQ(buf, "ac\x03" "d");
        ASSERT_TRUE(g_seen_valid);
        EXPECT_NE(g_seen.c_lflag & ICANON, 0u);
        EXPECT_NE(g_seen.c_lflag & ECHO, 0u);
        EXPECT_EQ(g_seen.c_lflag & ISIG, 0u);
        EXPECT_NE(screen().find("ab"), std::string::npos);  // echoed as typed
        expect_settings_restored(start);
        ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &original_), 0);
    }
}

// Waits (a bounded number of key tests, each a short poll apart) until the console sees a key.
bool key_arrives(PosixConsole& console) {
    for (int i = 0; i < 1000; ++i) {
        if (console.key_waiting()) return true;
        ::poll(nullptr, 0, 5);
    }
    return false;
}

TEST_F(ConsoleTerminalTest, KeyTestHoldsKeyModeUntilTheTerminalIsHandedBack) {
    PosixConsole console(slave_, slave_);
    EXPECT_FALSE(console.key_waiting());
    // Typed between two key tests, as during a replay: no echo, and Ctrl-C is a key.
    ASSERT_EQ(::write(master_, "\x03z", 2), 2);
    ASSERT_TRUE(key_arrives(console));
    termios held{};
    ASSERT_EQ(::tcgetattr(slave_, &held), 0);
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(console.read_key(), 3);
    ASSERT_EQ(::tcgetattr(slave_, &held), 0);
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ISIG), 0u) << "a key read between tests keeps it";
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(console.read_key(), 'z');
    EXPECT_FALSE(console.key_waiting());
    EXPECT_EQ(screen(), "");
    console.give_back_terminal();
    expect_settings_restored(original_);

    // A line read ends the key test too, and is read with the terminal's own settings.
    EXPECT_FALSE(console.key_waiting());
    type_when_waiting("ok\r");
    char buf[8];
    EXPECT_EQ(console.read_line(buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ok");
    expect_settings_restored(original_);
}

TEST_F(ConsoleTerminalTest, AKeysEscapeSequenceIsOneKeyOfCodeZero) {
    struct Case {
        const char* name;
        std::string keys;  // typed at once, then a 'q' to show nothing of them was left over
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"lone ESC", "\x1b", {27}},
        {"arrow up", "\x1b[Aq", {0, 'q'}},
        {"application cursor key", "\x1bOAq", {0, 'q'}},
        {"F1", "\x1bOPq", {0, 'q'}},
        {"F5 with parameters", "\x1b[15~q", {0, 'q'}},
        {"shifted arrow", "\x1b[1;2Cq", {0, 'q'}},
        {"Linux console F1", "\x1b[[Aq", {0, 'q'}},
        {"Alt and a letter", "\x1bxq", {0, 'q'}},
        {"two arrows", "\x1b[B\x1b[Dq", {0, 0, 'q'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosixConsole console(slave_, slave_);
        type_when_waiting(c.keys);
        for (int code : c.codes) EXPECT_EQ(console.read_key(), code);
        EXPECT_FALSE(console.key_waiting());
        console.give_back_terminal();
        expect_settings_restored(original_);
    }
}

TEST_F(ConsoleTerminalTest, EchoedControlKeysShowInCaretNotation) {
    PosixConsole console(slave_, slave_);
    for (uint8_t c : {uint8_t{0x1b}, uint8_t{'a'}, uint8_t{'\r'}, uint8_t{'\n'}, uint8_t{'\b'},
                      uint8_t{'\t'}, uint8_t{0}, uint8_t{0x1f}, uint8_t{0x7f}, uint8_t{0xe9}})
        console.echo(c);
    console.flush();
    EXPECT_EQ(screen(), std::string("^[a\r\n\b\t^@^_^?\xe9"));
}

TEST_F(ConsoleTerminalTest, TheCommandsLastLineIsEndedOnlyWhenOpen) {
    termios t = original_;
    t.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    {
        PosixConsole console(slave_, slave_);
        for (char c : std::string("\n\rDriver installed at interrupt vector 0x78h "))
            console.put(static_cast<uint8_t>(c));
        console.end_line();
        console.end_line();  // once
    }
    // The newline goes out as the terminal's settings say, like any program's last one.
    EXPECT_EQ(screen(), "\n\rDriver installed at interrupt vector 0x78h \r\n");
    for (const char* text : {"\n\rEnd plot.\n\r", "line\n", ""}) {
        SCOPED_TRACE(text);
        PosixConsole console(slave_, slave_);
        for (const char* p = text; *p != '\0'; ++p) console.put(static_cast<uint8_t>(*p));
        console.end_line();
        EXPECT_EQ(screen(), text);
    }
}

TEST_F(ConsoleTerminalTest, OutputReachesTheTerminalBeforeInput) {
    PosixConsole console(slave_, slave_);
    for (char c : std::string("Enter selection: ")) console.put(static_cast<uint8_t>(c));
    type_when_waiting("7\r");
    char buf[80];
    EXPECT_EQ(console.read_line(buf, sizeof buf), 1);
    EXPECT_EQ(screen().rfind("Enter selection: 7", 0), 0u);
}

TEST_F(ConsoleTerminalTest, TextsReachTheTerminalAsStored) {
    termios t = original_;
    t.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    {
        PosixConsole console(slave_, slave_);
        for (char c : std::string("\n\rEnd plot.\n\r")) console.put(static_cast<uint8_t>(c));
        console.flush();
    }
    EXPECT_EQ(screen(), "\n\rEnd plot.\n\r");
    termios now{};
    ASSERT_EQ(::tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_oflag, t.c_oflag);  // the terminal's own output settings are back
}

TEST_F(ConsoleTerminalTest, ADeadTerminalEndsInputWithoutHanging) {
    PosixConsole console(slave_, slave_);
    console.put('x');
    ::close(master_);
    master_ = -1;
    EXPECT_EQ(console.read_key(), -1);
    EXPECT_TRUE(console.input_ended());
    char buf[8] = "keep";
    EXPECT_EQ(console.read_line(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_FALSE(console.key_waiting());
}

}  // namespace
}  // namespace kora
