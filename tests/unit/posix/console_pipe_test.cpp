// SPDX-License-Identifier: MIT
// The console when standard input is a pipe or a file: bytes in order, nothing read ahead,
// output held until input, and the ugly paths of the system calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "posix_console.h"
#include "posix_syscalls.h"
#include "posix_unload.h"

namespace kora {
namespace {

// These tests run PosixConsole between two pipes, one as its input and one as its output, and
// compare what it returns with the bytes left in the first and sent to the second. This helper
// owns both ends of a pipe: closing the write end gives the console its end of input, and drain
// shows what is in the pipe without blocking. Later tests replace entries of the global
// system-call table to inject interruptions and short transfers. The unloading tests run in child
// processes, because their signal and the state it sets would otherwise carry over into other
// tests.
class Pipe {
public:
    // A constructor cannot use ASSERT, which returns from the function. If the call fails, the
    // descriptors stay -1 and the close methods skip them.
    Pipe() { EXPECT_EQ(::pipe(fd_), 0); }
    ~Pipe() {
        close_write();
        close_read();
    }
    int r() const { return fd_[0]; }
    int w() const { return fd_[1]; }
    void put(const std::string& s) {
        ASSERT_EQ(::write(fd_[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // Setting the descriptor to -1 makes a second call do nothing. The destructor calls this
    // again, and by then the number could belong to another open file.
    void close_write() {
        if (fd_[1] >= 0) ::close(fd_[1]);
        fd_[1] = -1;
    }
    void close_read() {
        if (fd_[0] >= 0) ::close(fd_[0]);
        fd_[0] = -1;
    }
    // Whatever is waiting now, without blocking.
    std::string drain() {
        std::string s;
        char buf[256];
        for (;;) {
            // A timeout of 0 only asks about the present. Without this test the read below would
            // block on an empty pipe whose write end is still open.
            pollfd p{fd_[0], POLLIN, 0};
            if (::poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0) break;
            ssize_t n = ::read(fd_[0], buf, sizeof buf);
            // A closed pipe may also be reported as readable. The read then gives 0, and the loop
            // must end there or it would spin.
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }

private:
    int fd_[2] = {-1, -1};
};

class ConsolePipeTest : public ::testing::Test {
protected:
    // The table is global, so it is put back here even when a failed ASSERT has left a test early.
    void TearDown() override { sys_calls() = real_sys_calls(); }
    Pipe in;
    Pipe out;
};

// A pipe cannot take bytes back. Had the console read ahead, the rest of the input would be lost
// to the next program that reads it, so only "first", its newline and the "s" may be gone.
TEST_F(ConsolePipeTest, LineReadTakesNothingBeyondItsLine) {
    in.put("first\nsecond line\nx");
    PosixConsole console(in.r(), out.w());
    char buf[80];
    ASSERT_EQ(console.read_line(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(console.read_key(), 's');
    // What the console did not ask for is still in the pipe, for whoever reads next.
    in.close_write();
    EXPECT_EQ(in.drain(), "econd line\nx");
}

TEST_F(ConsolePipeTest, LineCases) {
    // cap counts the closing zero byte, so a cap of 4 keeps "abc" of "abcdefgh". The remaining
    // letters and the newline are still consumed, or they would turn up as the next line. A
    // carriage return is dropped only directly before the newline.
    struct Case {
        const char* name;
        std::string input;
        size_t cap;
        int result;
        const char* text;
        std::string left;  // input still unread afterwards
    };
    const Case cases[] = {
        {"plain", "abc\nrest", 80, 3, "abc", "rest"},
        {"empty line", "\nrest", 80, 0, "", "rest"},
        {"long line keeps cap-1 and eats the rest", "abcdefgh\nnext", 4, 3, "abc", "next"},
        {"CR LF ends a line", "a b\r\nrest", 80, 3, "a b", "rest"},
        {"a CR inside stays", "a\rb\nrest", 80, 3, "a\rb", "rest"},
        {"control bytes pass", std::string("\x03\x1b\xff\n", 4), 80, 3, "\x03\x1b\xff", ""},
        {"end of input ends the last line", "tail", 80, 4, "tail", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p;
        p.put(c.input);
        // Without this the "tail" case would wait for ever for a newline. With it, the end of
        // input finishes the line.
        p.close_write();
        PosixConsole console(p.r(), out.w());
        char buf[80];
        // Fills the buffer with something other than zero, so the closing zero byte must come from
        // the read itself.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(console.read_line(buf, c.cap), c.result);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(p.drain(), c.left);
    }
}

TEST_F(ConsolePipeTest, LineReadKeepsAtMostItsRoom) {
    in.put("abcdefg\nnext\n");
    PosixConsole console(in.r(), out.w());
    char buf[8];
    EXPECT_EQ(console.read_line(buf, 4), 3);
    EXPECT_STREQ(buf, "abc");
    // The second read starts at "next", which shows that the cut-off "defg" was discarded with its
    // newline and not kept for later.
    EXPECT_EQ(console.read_line(buf, 8), 4);
    EXPECT_STREQ(buf, "next");
}

TEST_F(ConsolePipeTest, EndOfInputIsFinalAndLeavesTheBuffer) {
    in.put("k");
    in.close_write();
    PosixConsole console(in.r(), out.w());
    EXPECT_EQ(console.read_key(), 'k');
    // The pipe holds nothing more at this point, but the console learns of the end only when a
    // read runs into it.
    EXPECT_FALSE(console.input_ended());
    char buf[8] = "keep";
    // The end of input gives -1, whereas an empty line gives 0. The caller's buffer keeps its old
    // text, so a default placed there survives.
    EXPECT_EQ(console.read_line(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_TRUE(console.input_ended());
    EXPECT_EQ(console.read_key(), -1);
    EXPECT_EQ(console.read_line(buf, 5), -1);
    EXPECT_FALSE(console.key_waiting());
}

TEST_F(ConsolePipeTest, KeyTestSeesAWaitingByteAndTakesNothing) {
    PosixConsole console(in.r(), out.w());
    EXPECT_FALSE(console.key_waiting());
    in.put("q");
    EXPECT_TRUE(console.key_waiting());
    // Asked twice on purpose: the first test must not have taken the byte.
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(console.read_key(), 'q');
    EXPECT_FALSE(console.key_waiting());
    in.close_write();  // the end of a pipe is readable, but no key is waiting there
    EXPECT_FALSE(console.key_waiting());
    // The key test answers no at the end of the pipe but does not record the end. That is left to
    // the reads.
    EXPECT_FALSE(console.input_ended());
}

// Polling reports this device as readable although a read gives the end of file at once, so a key
// test that relied on readiness alone would report a key here.
TEST_F(ConsolePipeTest, KeyTestOnDevNullSaysNoKey) {
    int null_fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    {
        PosixConsole console(null_fd, out.w());
        EXPECT_FALSE(console.key_waiting());
    }
    ::close(null_fd);
}

TEST_F(ConsolePipeTest, OutputIsHeldUntilInputAndGoesOutAsStored) {
    in.put("x");
    PosixConsole console(in.r(), out.w());
    // The length is given because the text contains a zero byte, at which the plain constructor
    // would stop: 2 + 9 + 2 characters and the two last bytes make 15.
    const std::string text("\n\rEnd plot.\n\r\x00\xff", 15);
    for (char c : text) console.put(static_cast<uint8_t>(c));
    // Nothing has gone out yet. Asking for a key, testing for one and reading a line each send the
    // held output first, so a prompt is visible before the program waits for its answer.
    EXPECT_EQ(out.drain(), "");
    EXPECT_EQ(console.read_key(), 'x');
    EXPECT_EQ(out.drain(), text);
    console.put('a');
    // The test finds no key and still sends the output. A program that only polls would otherwise
    // never show its text.
    EXPECT_FALSE(console.key_waiting());
    EXPECT_EQ(out.drain(), "a");
    console.put('b');
    char buf[4];
    in.put("\n");
    console.read_line(buf, sizeof buf);
    EXPECT_EQ(out.drain(), "b");
}

TEST_F(ConsolePipeTest, KeysEchoesAndTheLastLineAreByteForByte) {
    in.put("\x1b[A");
    in.close_write();
    {
        PosixConsole console(in.r(), out.w());
        EXPECT_EQ(console.read_key(), 0x1b);  // no escape sequences off a terminal
        EXPECT_EQ(console.read_key(), '[');
        EXPECT_EQ(console.read_key(), 'A');
        console.echo(0x1b);
        console.echo(0x7f);
        for (char c : std::string("0x78h ")) console.put(static_cast<uint8_t>(c));
        // Off a terminal this adds no newline, as the expected output below shows.
        console.end_line();
    }
    // The literal is split because a hex escape takes every hex digit after it, and the "0" of
    // "0x78h" would become part of "\x7f".
    EXPECT_EQ(out.drain(), "\x1b\x7f" "0x78h ");
}

TEST_F(ConsolePipeTest, LongOutputIsNotHeldForEver) {
    PosixConsole console(in.r(), out.w());
    std::string text(5000, 'z');
    for (char c : text) console.put(static_cast<uint8_t>(c));
    // No input was asked for, so these bytes went out on their own as the output grew. Up to 904
    // of the 5000 may still be held.
    EXPECT_GE(out.drain().size(), 4096u);
}

TEST_F(ConsolePipeTest, OutputToAClosedPipeIsDroppedAndRemembered) {
    out.close_read();
    ::signal(SIGPIPE, SIG_IGN);
    PosixConsole console(in.r(), out.w());
    console.put('a');
    // Putting a byte may only store it. The flush forces the write that meets the closed pipe and
    // fails.
    console.flush();
    EXPECT_TRUE(console.output_failed());
}

// ---- the system-call seam: interruptions, short transfers, EAGAIN

int g_calls = 0;

// Every odd call fails and every even one reads, so the first call after g_calls is set to 0 is an
// interruption.
ssize_t read_interrupted_every_other(int fd, void* buf, size_t n) {
    if (++g_calls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return ::read(fd, buf, n);
}

// EAGAIN means that nothing is there yet, not that the input has ended. The console has to try
// again and must not report the end.
ssize_t read_eagain_every_other(int fd, void* buf, size_t n) {
    if (++g_calls % 2 == 1) {
        errno = EAGAIN;
        return -1;
    }
    return ::read(fd, buf, n);
}

int poll_interrupted_every_other(pollfd* fds, nfds_t n, int timeout) {
    if (++g_calls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return ::poll(fds, n, timeout);
}

// Calls 1, 4, 7 and so on are interrupted and the others write a single byte, so the caller must
// both repeat a call and go on from where the last one stopped.
ssize_t write_one_byte_or_interrupted(int fd, const void* buf, size_t n) {
    if (++g_calls % 3 == 1) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, buf, n > 0 ? 1 : 0);
}

TEST_F(ConsolePipeTest, InterruptedAndShortCallsLoseNothing) {
    struct Case {
        const char* name;
        void (*install)(SysCalls&);
    };
    const Case cases[] = {
        {"read EINTR", [](SysCalls& s) { s.read = read_interrupted_every_other; }},
        {"read EAGAIN", [](SysCalls& s) { s.read = read_eagain_every_other; }},
        {"poll EINTR", [](SysCalls& s) { s.poll = poll_interrupted_every_other; }},
        {"write EINTR and short", [](SysCalls& s) { s.write = write_one_byte_or_interrupted; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p, o;
        p.put("one\ntwo\n");
        PosixConsole console(p.r(), o.w());
        // The counter is shared by all the fakes and starts again for each case, so that each
        // meets its failure on the very first call.
        g_calls = 0;
        c.install(sys_calls());
        for (char ch : std::string("\n\rSelect: ")) console.put(static_cast<uint8_t>(ch));
        char buf[16];
        EXPECT_EQ(console.read_line(buf, sizeof buf), 3);
        EXPECT_STREQ(buf, "one");
        EXPECT_EQ(console.read_key(), 't');
        EXPECT_FALSE(console.input_ended());
        // Restored inside the loop as well, so that the next case runs with its own fake alone.
        sys_calls() = real_sys_calls();
        // In the write case these ten characters take fifteen calls, five interrupted and ten of
        // one byte each. A lost or repeated byte would show here.
        EXPECT_EQ(o.drain(), "\n\rSelect: ");
        EXPECT_EQ(p.drain(), "wo\n");
    }
}

// ---- unloading: every wait ends at once, as the end of input

TEST(ConsoleUnloadDeathTest, WaitsEndWhenTheDriverUnloads) {
    // The threadsafe style runs the test program anew for the child, which then does not inherit
    // the state of the running parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handlers must be installed before the signal is raised, or SIGTERM would kill the child
    // and the expected exit code 0 would never come. Each failed step exits with its own code, 10
    // to 14, which tells where it went wrong.
    EXPECT_EXIT(
        {
            install_unload_signals();
            int fds[2];
            if (::pipe(fds) != 0) ::_exit(10);
            PosixConsole console(fds[0], STDERR_FILENO);
            ::raise(SIGTERM);
            if (!unload_requested()) ::_exit(11);
            if (console.read_key() != -1) ::_exit(12);  // the pipe stays open and empty
            if (!console.input_ended()) ::_exit(13);
            char buf[8];
            if (console.read_line(buf, sizeof buf) != -1) ::_exit(14);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Before unloading an interrupted read is repeated, as the table of interruptions above shows.
// Once unloading is requested, the same error must be handed back so that the wait can end. The
// fake read fails every time, so a loop that still retried would hang the child.
TEST(ConsoleUnloadDeathTest, InterruptionsAreNotRetriedOnceUnloading) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_unload_signals();
            ::raise(SIGTERM);
            sys_calls().read = [](int, void*, size_t) -> ssize_t {
                errno = EINTR;
                return -1;
            };
            char c;
            if (sys_read(0, &c, 1) != -1 || errno != EINTR) ::_exit(1);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kora
