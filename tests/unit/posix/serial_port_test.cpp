// SPDX-License-Identifier: MIT
// The serial port on real pseudo-terminals, with a clock of the test's own behind every wait:
// sleeps advance the clock instead of passing, so pacing and time-outs are checked exactly.
#include "posix_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/platform.h"
#include "telnet.h"

namespace kora::test {
namespace {

// One character time at the line's pace, the unit of the timing checks below. At 960 characters a
// second it is a little over a millisecond.
constexpr int64_t kChar = PosixSerial::kCharNs;

// Stands between the port and the real system calls. Most overrides count or log the call and pass
// it on; the clock, the environment and the output queue are made up here. An error put in one of
// the deques is given instead of the real call, so the descriptor behind it is left untouched.
class TestSystem : public SerialSystem {
public:
    // Nanoseconds. Only poll() moves it, apart from a test that adds to it directly, so an
    // unchanged value proves that nothing waited.
    int64_t now = 5'000'000'000;
    int sleeps = 0;  // polls that found nothing and passed time
    int polls = 0;
    // -1 means no descriptor. UnloadingCutsEveryWaitShort puts a readable pipe here to signal the
    // unload.
    int unload = -1;
    std::map<std::string, std::string> env;
    std::vector<std::string> opened;
    int closes = 0;
    std::vector<int64_t> write_times;  // the clock at each byte handed over
    int write_calls = 0;
    int send_calls = 0;  // on a network connection
    // errno values to give, one call each, before the real call is made
    std::deque<int> read_errors, write_errors, poll_errors, tcsetattr_errors;
    // Settings in the order they were asked for, logged before the real call, so back() shows the
    // request even where the terminal keeps something else.
    std::vector<termios> set_termios;
    std::function<void()> before_poll;  // runs once, at the next poll
    bool refuse_speed = false;          // a device that keeps its own speed
    int64_t uart_ns_per_char = 0;       // > 0: the device plays a real UART that sends this slowly

    int64_t now_ns() override { return now; }
    int unload_fd() override { return unload; }
    // An unset name gives nullptr while an entry holding "" gives an empty string, so a test can
    // tell the two cases apart. The pointer is into the map and lasts until that entry changes.
    const char* getenv(const char* name) override {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    }
    int open(const char* path, int flags) override {
        // Logged before the attempt, so a failed open counts too.
        opened.emplace_back(path);
        return SerialSystem::open(path, flags);
    }
    int close(int fd) override {
        // Only closes made through this object count; the fixture closes its own descriptors with
        // ::close.
        ++closes;
        return SerialSystem::close(fd);
    }
    ssize_t read(int fd, void* buf, size_t n) override {
        if (inject(read_errors)) return -1;
        return SerialSystem::read(fd, buf, n);
    }
    ssize_t write(int fd, const void* buf, size_t n) override {
        ++write_calls;
        if (inject(write_errors)) return -1;
        ssize_t r = SerialSystem::write(fd, buf, n);
        // One entry for each successful write, however many bytes it carried. Entries match bytes
        // only when the port writes a byte at a time, as send() does in the tests that index this
        // list.
        if (r > 0) write_times.push_back(now);
        return r;
    }
    ssize_t send(int fd, const void* buf, size_t n) override {
        ++send_calls;
        return SerialSystem::send(fd, buf, n);
    }
    int poll(pollfd* fds, nfds_t n, int64_t timeout_ns) override {
        ++polls;
        // The member is emptied before the callback runs, so it cannot run a second time.
        if (before_poll) std::exchange(before_poll, nullptr)();
        if (inject(poll_errors)) return -1;
        // The real descriptors are looked at without blocking. If one is ready the clock stays
        // put, so a wait that finds input at once costs no test time.
        int r = n > 0 ? ::poll(fds, n, 0) : 0;
        if (r != 0) return r;
        if (timeout_ns > 0) {
            // The whole time-out passes in one step: a wait of 27 ms is one poll and one sleep.
            // With a zero or negative time-out the clock does not move.
            now += timeout_ns;
            ++sleeps;
        }
        return 0;
    }
    int tcgetattr(int fd, termios* t) override {
        int r = SerialSystem::tcgetattr(fd, t);
        // The terminal took the speed it was given; only the answer read back is changed, which is
        // how a device that ignores the request looks to the port.
        if (r == 0 && refuse_speed) cfsetospeed(t, B38400);
        // The pseudo-terminal behind this reports 8N1, so the answer is changed to the seven bits
        // with parity that a real UART would hold.
        if (r == 0 && uart_ns_per_char > 0) t->c_cflag = (t->c_cflag & ~CSIZE) | CS7 | PARENB;
        return r;
    }
    int fstat(int fd, struct stat* st) override {
        int r = SerialSystem::fstat(fd, st);
        // The same number is given here and in stat(), so an open descriptor and its path still
        // compare as one device.
        if (r == 0 && uart_ns_per_char > 0) st->st_rdev = makedev(4, 64);
        return r;
    }
    int stat(const char* path, struct stat* st) override {
        int r = SerialSystem::stat(path, st);
        if (r == 0 && uart_ns_per_char > 0) st->st_rdev = makedev(4, 64);
        return r;
    }
    // A UART's kernel queue, emptied at its own pace from the first byte written.
    int output_queued(int) override {
        if (uart_ns_per_char <= 0 || write_times.empty()) return 0;
        // Whole characters sent since the first write. With 10 writes logged and 7 character times
        // gone, 3 are still queued; the max() below keeps a long quiet spell from giving a
        // negative queue.
        int64_t gone = (now - write_times.front()) / uart_ns_per_char;
        return static_cast<int>(std::max<int64_t>(0, static_cast<int64_t>(write_times.size()) - gone));
    }
    int tcsetattr(int fd, const termios* t) override {
        if (inject(tcsetattr_errors)) return -1;
        set_termios.push_back(*t);
        return SerialSystem::tcsetattr(fd, t);
    }

private:
    // Takes one error for each call, oldest first, and leaves it in errno as a failing system call
    // does. With {EINTR, EAGAIN, EINTR} three calls fail and the fourth is real.
    static bool inject(std::deque<int>& errors) {
        if (errors.empty()) return false;
        errno = errors.front();
        errors.pop_front();
        return true;
    }
};

// The plotter's end of a pseudo-terminal; the port opens the slave by name. It owns the master
// descriptor, so it is used in place and not copied. If a step of the set-up fails, slave stays
// empty, and that is what the tests check.
struct Pty {
    int master = -1;
    std::string slave;

    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        // ptsname() hands back a buffer that its next call may overwrite, so the name is copied at
        // once. This matters where a test makes a second Pty.
        slave = ::ptsname(master);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { hang_up(); }
    // May be called early to play an unplugged device. Resetting master keeps the destructor from
    // closing a number that may by then belong to another file.
    void hang_up() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    // What the port has put on the line: waits (bounded) until `n` bytes have come.
    std::string take(size_t n) {
        std::string got;
        char buf[4096];
        // Each round waits up to five real seconds. On a time-out, an error or a hang-up the
        // string comes back short, so the caller's comparison fails instead of the test hanging.
        while (got.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) break;
            // Reads whatever is there, so the result can be longer than n and surplus bytes show
            // up in the comparison.
            ssize_t k = ::read(master, buf, sizeof buf);
            if (k <= 0) break;
            got.append(buf, static_cast<size_t>(k));
        }
        return got;
    }
    void plotter_sends(const std::string& bytes) {
        // A failed ASSERT leaves only this helper; the test that called it goes on with the
        // failure recorded.
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slave.empty()) << "no pseudo-terminal: " << std::strerror(errno);
        // Set before any init(), as the port looks up its device by this name. A test that wants
        // another device overwrites the entry.
        sys.env["KORA_COM1"] = pty.slave;
    }
    void TearDown() override {
        if (watch >= 0) ::close(watch);
    }

    // The message is cleared first, so text from an earlier failure cannot be taken for this
    // one's. Ports count from 0, so the default is COM1.
    bool init(uint16_t port = 0) {
        why[0] = '\0';
        return serial.init(port, why, sizeof why);
    }
    // Bytes from the plotter reach the port's side asynchronously; a second descriptor on the
    // same terminal sees them arrive without taking them.
    void until_port_has_input() {
        // Opened at first use and kept until TearDown. It goes round sys, so the counts of opened
        // files are not disturbed.
        if (watch < 0) watch = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        pollfd p{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
    }
    // Goes on after a refused byte, so the result says how many were taken but not which.
    int send_all(const std::string& bytes) {
        int sent = 0;
        for (char c : bytes) sent += serial.send(0, static_cast<uint8_t>(c)) ? 1 : 0;
        return sent;
    }

    // The order matters: members are destroyed from last to first, so the port goes before the
    // system it calls and the terminal it has open.
    Pty pty;
    TestSystem sys;
    PosixSerial serial{&sys};
    char why[256] = {};
    int watch = -1;
};

TEST_F(SerialPortTest, SetsUpNineSixHundredSevenEvenOneRawWithoutFlowControl) {
    ASSERT_TRUE(init()) << why;
    termios t{};
    // Settings belong to the terminal and not to a descriptor, so a second one opened here reads
    // what the port's own calls left in force.
    int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    // With one of these left on, the terminal would swallow XON and XOFF, turn CR into LF or the
    // reverse, or strip the eighth bit.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | CSTOPB | PARODD), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // A pseudo-terminal frames 8N1 whatever it is told; what the port asked for is seen here.
    ASSERT_FALSE(sys.set_termios.empty());
    const termios& asked = sys.set_termios.back();
    EXPECT_EQ(asked.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_NE(asked.c_cflag & PARENB, 0u);
    EXPECT_EQ(asked.c_cflag & (PARODD | CSTOPB | CRTSCTS), 0u);
}

TEST_F(SerialPortTest, CarriesBytesBothWaysUnchanged) {
    ASSERT_TRUE(init()) << why;
    // Holds the bytes a cooked terminal would change or act on: ESC, CR, LF, XON (0x11), XOFF
    // (0x13) and DEL.
    std::string out = "\x1b.I81;;17:IN;\r\n\x11\x13\x7f";
    EXPECT_EQ(send_all(out), static_cast<int>(out.size()));
    EXPECT_EQ(pty.take(out.size()), out);

    EXPECT_EQ(serial.status(0), 0);
    pty.plotter_sends("0,0,\r\n");
    until_port_has_input();
    // Status shows that a byte waits without taking it, so the loop below still gets all six and
    // stops when status is 0 again.
    EXPECT_EQ(serial.status(0), kLineDataReady);
    std::string in;
    while (serial.status(0) != 0) in.push_back(static_cast<char>(serial.receive(0)));
    EXPECT_EQ(in, "0,0,\r\n");
}

TEST_F(SerialPortTest, SetUpForgetsWhatTheLastPlotLeftOnTheLine) {
    ASSERT_TRUE(init()) << why;
    pty.plotter_sends("-10,-10,10,10\r\x11");  // a late answer and XON after the plot ended
    // Without this wait the old answer could arrive after the second set-up and be read as part of
    // the new plot.
    until_port_has_input();
    ASSERT_TRUE(init()) << why;
    EXPECT_EQ(serial.status(0), 0);
    pty.plotter_sends("0,0,900,700\r");
    until_port_has_input();
    // The first byte of the new answer, not the '-' of the old one.
    EXPECT_EQ(serial.receive(0), '0');
}

TEST_F(SerialPortTest, PortNoPlotSetUpOpensOnFirstUse) {
    // No init() has run: the first send has to open the device and apply the settings by itself.
    EXPECT_TRUE(serial.send(0, 'A'));
    EXPECT_EQ(pty.take(1), "A");
    EXPECT_EQ(sys.opened, (std::vector<std::string>{pty.slave}));
    ASSERT_FALSE(sys.set_termios.empty());
    EXPECT_EQ(sys.set_termios.back().c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
}

TEST_F(SerialPortTest, SendsAtThePaceOfTheLineAndNeverMoreThanAFifoAhead) {
    ASSERT_TRUE(init()) << why;
    const int64_t start = sys.now;
    std::string text;
    // Printable characters from '0' to 'Z' in a cycle of 43. That is no multiple of the 16-byte
    // FIFO, so a lost or repeated FIFO-load would break the pattern.
    for (int i = 0; i < 2000; ++i) text.push_back(static_cast<char>('0' + i % 43));
    ASSERT_EQ(send_all(text), 2000);
    EXPECT_EQ(pty.take(text.size()), text);

    // One write for each byte; the loop below relies on it to use the index as the byte's number.
    ASSERT_EQ(sys.write_times.size(), text.size());
    for (size_t k = 0; k < sys.write_times.size(); ++k) {
        SCOPED_TRACE(k);
        // By the two bounds below, byte 15 may still go at time 0, byte 16 after one character
        // time and byte 1999 after 1984, which is where the total further down comes from.
        int64_t t = sys.write_times[k] - start;
        // Byte k may go once the line has sent all but 15 of those before it ...
        ASSERT_GE(t, (static_cast<int64_t>(k) - 15) * kChar);
        // ... and the line is never left idle while bytes wait.
        ASSERT_LE(t, static_cast<int64_t>(k) * kChar);
    }
    // 960 characters a second, woken a few times a FIFO rather than for each byte.
    EXPECT_GE(sys.now - start, 1984 * kChar);
    // Fewer than 500 sleeps for 2000 bytes, so each wake-up lets more than four bytes go on
    // average.
    EXPECT_LT(sys.sleeps, 2000 / 4);
}

TEST_F(SerialPortTest, RealUartIsHeldToWhatItsQueueHasSent) {
    // A line slower than its settings say: the kernel's queue, not the clock, holds the port.
    sys.uart_ns_per_char = 3 * kChar;
    // The pace is set before this call, so the settings and device number read during set-up are
    // already those of the UART.
    ASSERT_TRUE(init()) << why;
    const int64_t start = sys.now;
    ASSERT_EQ(send_all(std::string(400, 'u')), 400);
    for (size_t k = 0; k < sys.write_times.size(); ++k) {
        SCOPED_TRACE(k);
        // The same bound as on a line at full speed but with characters three times as long: byte
        // 16 may not go before 3 character times.
        ASSERT_GE(sys.write_times[k] - start, (static_cast<int64_t>(k) - 15) * 3 * kChar);
    }
    // Set up again: the queue and the FIFO behind it empty before the line is touched.
    int64_t before = sys.now;
    ASSERT_TRUE(init()) << why;
    EXPECT_EQ(sys.output_queued(0), 0);
    // About 16 bytes are still queued at 3 character times each, and 16 more times cover the FIFO:
    // 48 + 16 = 64.
    EXPECT_GE(sys.now - before, (16 * 3 + 16) * kChar);
    EXPECT_EQ(sys.opened.size(), 1u);
    EXPECT_EQ(pty.take(400), std::string(400, 'u'));
}

TEST_F(SerialPortTest, IdleLineTakesABurstAtOnce) {
    ASSERT_TRUE(init()) << why;
    const int64_t start = sys.now;
    EXPECT_EQ(send_all(std::string(16, 'x')), 16);
    // Sixteen bytes fill the FIFO exactly, so none of them has to wait.
    EXPECT_EQ(sys.now, start);
    // The first burst needs 16 character times to leave, so after 100 there is room for a full
    // FIFO again.
    sys.now += 100 * kChar;  // the line has long gone quiet
    EXPECT_EQ(send_all(std::string(16, 'y')), 16);
    EXPECT_EQ(sys.sleeps, 0);
    EXPECT_EQ(pty.take(32), std::string(16, 'x') + std::string(16, 'y'));
}

TEST_F(SerialPortTest, TimesOutWhenTheOtherSideStopsReadingAndLosesNothing) {
    ASSERT_TRUE(init()) << why;
    // Nobody reads the plotter's side: once the terminal's buffer is full a byte cannot be
    // handed over, and the send gives up after a second.
    std::string sent;
    int64_t before = 0;
    // The bound ends the test if the line never fills; the check after the loop tells that case
    // apart.
    for (int i = 0; i < 1 << 20; ++i) {
        char c = static_cast<char>('a' + i % 26);
        // Taken before each byte, so after the loop it holds the moment the refused send began.
        before = sys.now;
        if (!serial.send(0, static_cast<uint8_t>(c))) break;
        sent.push_back(c);
    }
    ASSERT_GT(sent.size(), 16u);
    ASSERT_LT(sent.size(), 1u << 20) << "the line never filled";
    EXPECT_GE(sys.now - before, PosixSerial::kSendTimeoutNs);
    // Up to a FIFO's worth of pacing may come on top of the time-out itself.
    EXPECT_LE(sys.now - before, PosixSerial::kSendTimeoutNs + 16 * kChar);
    EXPECT_LT(sys.polls, static_cast<int>(sent.size()));  // asleep, not spinning

    // The plotter reads again: every byte handed over is there, in order, and sending goes on.
    EXPECT_EQ(pty.take(sent.size()), sent);
    // The refused byte is not in sent, so this one must come right behind the last accepted byte.
    // If the refused byte had been kept for later, it would turn up here first.
    EXPECT_TRUE(serial.send(0, '!'));
    EXPECT_EQ(pty.take(1), "!");
}

TEST_F(SerialPortTest, SilentLineIsWaitedOutAsleep) {
    ASSERT_TRUE(init()) << why;
    // A wait is given as a number of status reads and lasts 2750 ns for each: 10002 * 2750 =
    // 27,505,500 and 2 * 2750 = 5,500. Zero reads take no time at all.
    struct Case {
        uint32_t reads;
        int64_t ns;
    } cases[] = {{10002, 27'505'500}, {2, 5'500}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reads);
        int64_t start = sys.now;
        int polls = sys.polls;
        EXPECT_FALSE(serial.await(0, c.reads));
        EXPECT_EQ(sys.now - start, c.ns);
        EXPECT_LE(sys.polls - polls, 2);
    }
}

TEST_F(SerialPortTest, WaitEndsAtTheFirstByte) {
    ASSERT_TRUE(init()) << why;
    pty.plotter_sends("\x11");
    until_port_has_input();
    int64_t start = sys.now;
    // Input that is already there ends the wait before the clock moves. The byte is only noticed,
    // and receive() still delivers it.
    EXPECT_TRUE(serial.await(0, 10002));
    EXPECT_EQ(sys.now, start);
    EXPECT_EQ(serial.receive(0), 0x11);
    EXPECT_EQ(serial.status(0), 0);
}

TEST_F(SerialPortTest, DevicesThatCannotBeUsedAreDeadLines) {
    // The process number in the name keeps test runs side by side out of each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kora-serial-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string plain = (dir / "plain").string();
    { FILE* f = std::fopen(plain.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    // Each device fails at a different step: the first at open, so there is nothing to close; the
    // other two open, are turned down and must be closed once.
    struct Case {
        std::string device;
        std::string why;
        int closes;  // an opened descriptor is never kept
    } cases[] = {
        {(dir / "missing").string(), (dir / "missing").string() + ": No such file or directory", 0},
        {plain, plain + " is not a serial device", 1},
        {"/dev/null", "/dev/null is not a serial device (Inappropriate ioctl for device)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // A fresh system for each case, so the counts start at zero.
        TestSystem s;
        s.env["KORA_COM1"] = c.device;
        {
            // Lives in an inner scope, so a close made by its destructor is counted as well before
            // the checks below.
            PosixSerial port(&s);
            char w[256] = {};
            EXPECT_FALSE(port.init(0, w, sizeof w));
            EXPECT_EQ(std::string(w), c.why);
            EXPECT_FALSE(port.send(0, 'A'));
            EXPECT_EQ(port.status(0), 0);
            int64_t start = s.now;
            EXPECT_FALSE(port.await(0, 10002));
            // A wait on a dead line takes as long as one on a silent line, so the caller's timing
            // does not change.
            EXPECT_EQ(s.now - start, 10002 * PosixSerial::kStatusReadNs);
            EXPECT_LE(s.polls, 2);
            EXPECT_EQ(s.write_calls, 0);
        }
        EXPECT_EQ(s.opened.size(), 1u);  // a dead line is not opened again until set up again
        EXPECT_EQ(s.closes, c.closes);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(SerialPortTest, DefaultDevicesAndPortsBeyondComTwo) {
    // A system of its own, because the fixture's already names a device for COM1.
    TestSystem s;
    PosixSerial port(&s);
    char w[256];
    // Whether this machine has the device does not matter: the result is ignored and only the path
    // tried is checked.
    port.init(0, w, sizeof w);
    port.init(1, w, sizeof w);
    EXPECT_EQ(s.opened, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1"}));
    // An empty setting counts as none, so the default is used.
    s.env["KORA_COM2"] = "";
    port.init(1, w, sizeof w);
    EXPECT_EQ(s.opened.back(), "/dev/ttyS1");

    // Ports count from 0, so 2 is COM3.
    EXPECT_FALSE(port.init(2, w, sizeof w));
    EXPECT_STREQ(w, "COM3 does not exist");
    EXPECT_FALSE(port.send(2, 'A'));
    int64_t start = s.now;
    EXPECT_FALSE(port.await(7, 100));
    // Even a port number that does not exist uses up its time: 100 * 2750 = 275,000 ns.
    EXPECT_EQ(s.now - start, 100 * PosixSerial::kStatusReadNs);
}

TEST_F(SerialPortTest, OtherSideGoneIsADeadLineWithoutSpinning) {
    ASSERT_TRUE(init()) << why;
    pty.plotter_sends("ZY");
    until_port_has_input();
    // Needed before the hang-up: this read brings both bytes into the port, which is why 'Y' can
    // still be delivered after the line has died.
    ASSERT_EQ(serial.status(0), kLineDataReady);
    ::close(watch);
    // Keeps TearDown from closing the number a second time.
    watch = -1;
    pty.hang_up();

    EXPECT_EQ(serial.receive(0), 'Z');
    EXPECT_FALSE(serial.send(0, 'A'));
    int writes = sys.write_calls;
    EXPECT_FALSE(serial.send(0, 'B'));
    EXPECT_EQ(sys.write_calls, writes);  // nothing more is tried on a dead line
    // What the port had taken in before the line went is still delivered.
    EXPECT_EQ(serial.status(0), kLineDataReady);
    EXPECT_EQ(serial.receive(0), 'Y');
    int polls = sys.polls;
    int64_t start = sys.now;
    EXPECT_FALSE(serial.await(0, 10002));
    EXPECT_EQ(sys.now - start, 10002 * PosixSerial::kStatusReadNs);
    EXPECT_LE(sys.polls - polls, 2);
    EXPECT_EQ(serial.status(0), 0);
}

TEST_F(SerialPortTest, AGivenUpLineKeepsWhyUntilTold) {
    char told[128];
    ASSERT_TRUE(init()) << why;
    EXPECT_FALSE(serial.take_failure(0, told, sizeof told));  // nothing given up yet
    // A single EIO is enough to give the line up; unlike EINTR or EAGAIN it is not tried again.
    sys.write_errors = {EIO};
    EXPECT_FALSE(serial.send(0, 'A'));
    ASSERT_TRUE(serial.take_failure(0, told, sizeof told));
    EXPECT_EQ(std::string(told), pty.slave + ": Input/output error");
    EXPECT_FALSE(serial.take_failure(0, told, sizeof told));  // told once
    EXPECT_FALSE(serial.take_failure(1, told, sizeof told));

    // Set-up brings the given-up line back, so the next failure starts from a live one.
    ASSERT_TRUE(init()) << why;
    sys.read_errors = {ENXIO};
    // A failed read looks like an empty line here; only take_failure() tells the difference.
    EXPECT_EQ(serial.status(0), 0);
    ASSERT_TRUE(serial.take_failure(0, told, sizeof told));
    EXPECT_EQ(std::string(told), pty.slave + ": " + std::strerror(ENXIO));

    ASSERT_TRUE(init()) << why;
    pty.hang_up();
    // No errno was injected this time, so the reason is the port's own text for a hang-up.
    EXPECT_FALSE(serial.await(0, 100));
    ASSERT_TRUE(serial.take_failure(0, told, sizeof told));
    EXPECT_EQ(std::string(told), pty.slave + ": the other side hung up");
}

TEST_F(SerialPortTest, HangUpDuringAWaitEndsItAsleep) {
    ASSERT_TRUE(init()) << why;
    int64_t start = sys.now;
    // Runs inside the wait: the line is still alive when await() begins and gone at its first
    // poll.
    sys.before_poll = [this] { pty.hang_up(); };
    EXPECT_FALSE(serial.await(0, 10002));
    EXPECT_EQ(sys.now - start, 10002 * PosixSerial::kStatusReadNs);
    // The count runs from the start of the test, so polls made by init() would be included.
    EXPECT_LE(sys.polls, 3);
    EXPECT_FALSE(serial.send(0, 'A'));
}

TEST_F(SerialPortTest, UnloadingCutsEveryWaitShort) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The byte is never read, so the pipe stays readable and each poll that includes it returns at
    // once.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    sys.unload = fds[0];
    ASSERT_TRUE(init()) << why;
    int64_t start = sys.now;
    EXPECT_FALSE(serial.await(0, 10002));
    EXPECT_EQ(sys.now, start);
    // Within the FIFO a byte still goes; a byte that would have to wait is refused at once.
    EXPECT_EQ(send_all(std::string(16, 'q')), 16);
    // The seventeenth byte would need room in the FIFO, which means a wait.
    EXPECT_FALSE(serial.send(0, 'q'));
    EXPECT_EQ(sys.now, start);
    ::close(fds[0]);
    ::close(fds[1]);
    // The fixture's port outlives this body and must not be given a descriptor number that is
    // closed.
    sys.unload = -1;
}

TEST_F(SerialPortTest, InterruptedAndRefusedCallsAreRetried) {
    sys.tcsetattr_errors = {EINTR};
    ASSERT_TRUE(init()) << why;
    // All three failures fall within one send(): it keeps trying, and the fourth write carries the
    // byte.
    sys.write_errors = {EINTR, EAGAIN, EINTR};
    EXPECT_TRUE(serial.send(0, 'A'));
    EXPECT_EQ(pty.take(1), "A");

    pty.plotter_sends("B");
    until_port_has_input();
    sys.read_errors = {EINTR, EINTR};
    EXPECT_EQ(serial.status(0), kLineDataReady);
    EXPECT_EQ(serial.receive(0), 'B');

    // The interrupted poll moves no time, so the wait has to go on for the full 100 reads and
    // still end exactly on time.
    sys.poll_errors = {EINTR};
    int64_t start = sys.now;
    EXPECT_FALSE(serial.await(0, 100));
    EXPECT_EQ(sys.now - start, 100 * PosixSerial::kStatusReadNs);
}

TEST_F(SerialPortTest, FailedReadOrSetUpIsReported) {
    sys.tcsetattr_errors = {EIO};
    EXPECT_FALSE(init());
    EXPECT_EQ(std::string(why), pty.slave + ": cannot set 9600 baud 7E1 (Input/output error)");
    // A failed set-up leaves the line dead; sending does not set it up again.
    EXPECT_FALSE(serial.send(0, 'A'));
    EXPECT_TRUE(init()) << why;  // the next set-up tries again
    sys.read_errors = {EIO};
    EXPECT_EQ(serial.status(0), 0);
    EXPECT_FALSE(serial.send(0, 'A'));  // a device giving EIO is gone

    // Setting the speed succeeds but reading it back gives another one, so init() can fail only by
    // checking what the device really holds.
    sys.refuse_speed = true;
    EXPECT_FALSE(init());
    EXPECT_EQ(std::string(why), pty.slave + " does not take 9600 baud 7E1 without flow control");
    EXPECT_FALSE(serial.send(0, 'A'));
}

TEST_F(SerialPortTest, SetUpAgainKeepsTheLineAndWaitsOutWhatIsQueued) {
    ASSERT_TRUE(init()) << why;
    // Thirteen bytes fit in the FIFO, so they are accepted with no time passing and are still on
    // their way out when set-up comes.
    EXPECT_EQ(send_all("PU0,0;SP0;PG;"), 13);
    int64_t start = sys.now;
    ASSERT_TRUE(init()) << why;
    EXPECT_EQ(sys.now - start, 13 * kChar);  // the last plot's bytes have left the line
    EXPECT_EQ(sys.opened.size(), 1u);
    EXPECT_EQ(sys.closes, 0);
    EXPECT_EQ(send_all("IN;"), 3);
    EXPECT_EQ(pty.take(16), "PU0,0;SP0;PG;IN;");
}

TEST_F(SerialPortTest, SetUpFollowsTheDeviceToANewTerminal) {
    // The link plays a device name that stays the same while the terminal behind it changes.
    std::filesystem::path link = std::filesystem::temp_directory_path() /
                                 ("kora-link-" + std::to_string(::getpid()));
    // Clears a leftover from an earlier run with the same process number, which would make
    // create_symlink fail.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.slave, link);
    sys.env["KORA_COM1"] = link.string();
    ASSERT_TRUE(init()) << why;
    EXPECT_TRUE(serial.send(0, '1'));
    EXPECT_EQ(pty.take(1), "1");

    Pty second;
    ASSERT_FALSE(second.slave.empty());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(second.slave, link);
    // KORA_COM1 still holds the same path, so set-up has to notice that it now leads to another
    // terminal.
    ASSERT_TRUE(init()) << why;
    EXPECT_TRUE(serial.send(0, '2'));
    EXPECT_EQ(second.take(1), "2");
    EXPECT_EQ(sys.opened.size(), 2u);
    std::filesystem::remove(link);
}


// Bursts: what the line has room for goes in one write, and the bytes keep the pace that one
// byte a call keeps.
TEST_F(SerialPortTest, BurstsKeepThePaceWithAWriteAFewBytes) {
    ASSERT_TRUE(init()) << why;
    const int64_t start = sys.now;
    std::string text;
    for (int i = 0; i < 2000; ++i) text.push_back(static_cast<char>('0' + i % 43));
    std::vector<int64_t> byte_times;
    for (size_t at = 0; at < text.size();) {
        // May take fewer bytes than offered; the result says how many, and the loop offers the
        // rest again.
        int n = serial.send_burst(0, reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at, true);
        // Also stops the loop from running forever if nothing is taken.
        ASSERT_GT(n, 0);
        // A write now carries several bytes, so sys.write_times no longer has one entry for each.
        // Every byte taken by a call gets the clock as it stood after that call.
        byte_times.insert(byte_times.end(), static_cast<size_t>(n), sys.now);
        at += static_cast<size_t>(n);
    }
    EXPECT_EQ(pty.take(text.size()), text);
    for (size_t k = 0; k < byte_times.size(); ++k) {
        SCOPED_TRACE(k);
        int64_t t = byte_times[k] - start;
        ASSERT_GE(t, (static_cast<int64_t>(k) - 15) * kChar);
        ASSERT_LE(t, static_cast<int64_t>(k) * kChar);
    }
    // 2000 / 7 is 285, so writes must average just over seven bytes.
    EXPECT_LE(sys.write_calls, 2000 / 7) << "half a FIFO a write";
    EXPECT_LE(sys.polls, 2000 / 7);
}

TEST_F(SerialPortTest, BurstStopsForInputThatComesWhileItWaits) {
    ASSERT_TRUE(init()) << why;
    const std::string full(16, 'f');
    // Fills the FIFO, so the next byte has to wait and the port has a reason to look for input.
    ASSERT_EQ(serial.send_burst(0, reinterpret_cast<const uint8_t*>(full.data()), 16, true), 16);
    pty.plotter_sends("\x13");
    until_port_has_input();
    const uint8_t next = 'n';
    // 0 means that nothing was sent and that input is waiting to be read; the caller keeps the
    // byte and offers it again.
    EXPECT_EQ(serial.send_burst(0, &next, 1, true), 0) << "the XOFF comes before the byte";
    EXPECT_EQ(serial.status(0), kLineDataReady);
    EXPECT_EQ(serial.receive(0), 0x13);
    // The XOFF has been read by now, so the same call goes through once there is room.
    EXPECT_EQ(serial.send_burst(0, &next, 1, true), 1);
    EXPECT_EQ(pty.take(17), full + "n");

    // Not watching (-N): the byte goes whatever waits.
    pty.plotter_sends("\x13");
    until_port_has_input();
    EXPECT_EQ(serial.send_burst(0, &next, 1, false), 1);
}

TEST(PortName, NetworkNamesAreCheckedBeforeUse) {
    // For a good name host_or_why is the host; for a bad one it is a piece of the message. The
    // port and telnet columns are compared only for good names. Ports 1 to 65535 are allowed, so
    // 65535 passes while 0 and 65536 do not, and an IPv6 host needs brackets to set its colons
    // apart from the port's.
    struct Case {
        const char* name;
        PortName kind;
        const char* host_or_why;
        const char* port;
        bool telnet;
    } cases[] = {
        {"/dev/ttyUSB0", PortName::Device, "", "", false},
        {"tcp:plotter.local:2001", PortName::Network, "plotter.local", "2001", false},
        {"rfc2217:10.0.0.7:7000", PortName::Network, "10.0.0.7", "7000", true},
        {"tcp:[::1]:65535", PortName::Network, "::1", "65535", false},
        {"tcp:host", PortName::BadNetwork, "tcp:host: wants HOST:PORT", "", false},
        {"tcp:host:0", PortName::BadNetwork, "tcp:host:0: the port must be a number from 1 to 65535", "", false},
        {"tcp:host:65536", PortName::BadNetwork, "the port must be", "", false},
        {"tcp:host:http", PortName::BadNetwork, "the port must be", "", false},
        {"tcp:host:+80", PortName::BadNetwork, "the port must be", "", false},
        {"tcp::2001", PortName::BadNetwork, "the host must be", "", false},
        {"tcp:-o:2001", PortName::BadNetwork, "the host must be", "", false},
        {"tcp:a b:2001", PortName::BadNetwork, "the host must be", "", false},
        {"tcp:::1:2001", PortName::BadNetwork, "the host must be", "", false},
        {"rfc2217:[x]:2001", PortName::BadNetwork, "not an IPv6 address", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkPort where;
        char why[200] = {};
        ASSERT_EQ(parse_port_name(c.name, where, why, sizeof why), c.kind);
        if (c.kind == PortName::Network) {
            EXPECT_EQ(where.host, c.host_or_why);
            EXPECT_EQ(where.port, c.port);
            EXPECT_EQ(where.telnet, c.telnet);
        } else if (c.kind == PortName::BadNetwork) {
            EXPECT_NE(std::string(why).find(c.host_or_why), std::string::npos) << why;
        }
    }
}

// A serial server on 127.0.0.1: the test's own listening socket.
struct Server {
    int listener = -1;
    int peer = -1;
    uint16_t port = 0;

    // Binds to port 0, so the kernel picks a free port, which getsockname() then reads back. If
    // binding or listening fails, port stays 0, and the tests check for that first.
    Server() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 4) != 0) return;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Server() {
        drop();
        if (listener >= 0) ::close(listener);
    }
    std::string name(const char* scheme) const { return std::string(scheme) + ":127.0.0.1:" + std::to_string(port); }
    // The kernel completes a connection to a listening socket by itself, so init() can return
    // before this is called on the same thread. Call drop() before accepting again, as peer is
    // overwritten.
    bool accept() {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    void drop() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
    std::string take(size_t n) {
        std::string got;
        char buf[4096];
        while (got.size() < n) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) break;
            // Takes no more than was asked for and leaves the rest for the next call, unlike
            // Pty::take().
            ssize_t k = ::read(peer, buf, std::min(sizeof buf, n - got.size()));
            if (k <= 0) break;
            got.append(buf, static_cast<size_t>(k));
        }
        return got;
    }
    void sends(const std::string& bytes) { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
};

// Keeps the pseudo-terminal fixture and its helpers; each test points KORA_COM1 at the server
// before init().
class NetworkPortTest : public SerialPortTest {
protected:
    // The port's side has the bytes once a status read finds them (they cross asynchronously).
    std::string receive_all(size_t n) {
        std::string in;
        // Bytes cross in real time while await() passes only test time, so a try may find nothing
        // yet. The limit of 500 ends the loop if they never come.
        for (int tries = 0; in.size() < n && tries < 500; ++tries) {
            if (serial.await(0, 1000)) in.push_back(static_cast<char>(serial.receive(0)));
        }
        return in;
    }
    Server server;
};

TEST_F(NetworkPortTest, TcpCarriesBytesBothWaysAtThePaceOfTheLine) {
    ASSERT_NE(server.port, 0);
    sys.env["KORA_COM1"] = server.name("tcp");
    ASSERT_TRUE(init()) << why;
    ASSERT_TRUE(server.accept());
    const std::string out = "\x1b.I81;;17:IN;\xff\r";
    const int64_t start = sys.now;
    EXPECT_EQ(send_all(out), static_cast<int>(out.size()));
    EXPECT_EQ(server.take(out.size()), out) << "raw: nothing escaped";
    std::string more(40, 'm');
    EXPECT_EQ(send_all(more), 40);
    // 15 + 40 bytes less a FIFO of 16 gives 39 character times. No UART queue stands behind a
    // socket, so only the clock can hold the port back.
    EXPECT_GE(sys.now - start, static_cast<int64_t>(out.size() + 40 - 16) * kChar) << "paced by the clock";
    EXPECT_EQ(server.take(40), more);

    server.sends("0,0,900,700\r");
    EXPECT_EQ(receive_all(12), "0,0,900,700\r");
}

TEST_F(NetworkPortTest, Rfc2217SetsTheLineUpAndEscapesBothWays) {
    ASSERT_NE(server.port, 0);
    sys.env["KORA_COM1"] = server.name("rfc2217");
    ASSERT_TRUE(init()) << why;
    ASSERT_TRUE(server.accept());
    // A second session made the same way supplies the expected opening, so this test follows the
    // negotiation as telnet.h defines it.
    telnet::Session expected(true);
    const std::string opening = expected.opening();
    EXPECT_EQ(server.take(opening.size()), opening);

    // The literal is split because "\xffb" would be read as a single hex escape. Three bytes go in
    // and four reach the server, as 0xff is doubled.
    EXPECT_EQ(send_all("a\xff" "b"), 3);
    EXPECT_EQ(server.take(4), "a\xff\xff" "b");

    // The server's offer of echo is refused on the way to its data; IAC IAC is one byte.
    server.sends("\xff\xfb\x01" "1,\xff\xff,2\r");
    EXPECT_EQ(receive_all(6), "1,\xff,2\r");
    // The refusal goes out while the port reads, so it is looked for only after the data has been
    // received.
    EXPECT_EQ(server.take(3), "\xff\xfe\x01");
}

TEST_F(NetworkPortTest, ConnectionThatCannotBeMadeOrBreaksIsADeadLineUntilReopened) {
    ASSERT_NE(server.port, 0);
    sys.env["KORA_COM1"] = "tcp:127.0.0.1:1";
    EXPECT_FALSE(init());
    EXPECT_EQ(std::string(why), "tcp:127.0.0.1:1: Connection refused");
    EXPECT_FALSE(serial.send(0, 'A'));
    // Turned down by the check of the name, before a connection is tried.
    sys.env["KORA_COM1"] = "tcp:no host:1";
    EXPECT_FALSE(init());
    EXPECT_NE(std::string(why).find("the host must be"), std::string::npos) << why;

    sys.env["KORA_COM1"] = server.name("tcp");
    ASSERT_TRUE(init()) << why;
    ASSERT_TRUE(server.accept());
    server.drop();  // the server restarts
    int tries = 0;
    // The first sends after the drop can still succeed, because the kernel takes the bytes before
    // it learns that the peer is gone.
    while (serial.send(0, 'x') && ++tries < 200) {
    }
    EXPECT_LT(tries, 200) << "a broken connection is seen";
    int sends = sys.send_calls;
    EXPECT_FALSE(serial.send(0, 'y'));
    EXPECT_EQ(sys.send_calls, sends) << "nothing more is tried on a broken connection";

    // Makes a new connection, which the server has to accept before anything can be read from it.
    EXPECT_TRUE(serial.reopen(0));
    ASSERT_TRUE(server.accept());
    EXPECT_TRUE(serial.send(0, 'z'));
    EXPECT_EQ(server.take(1), "z");
}

TEST_F(SerialPortTest, ReopenFindsADeviceThatCameBackAtItsPath) {
    std::filesystem::path link = std::filesystem::temp_directory_path() /
                                 ("kora-reopen-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.slave, link);
    sys.env["KORA_COM1"] = link.string();
    ASSERT_TRUE(init()) << why;
    EXPECT_FALSE(serial.reopen(0)) << "a live line is kept, not opened anew";
    EXPECT_EQ(sys.opened.size(), 1u);
    pty.hang_up();
    std::filesystem::remove(link);
    // The port learns of the hang-up only by using the line; from here on it is dead and reopen()
    // will act.
    EXPECT_FALSE(serial.send(0, 'A'));
    char told[200] = {};
    // Clears the first reason, so the one read after the failed reopen must come from that reopen.
    serial.take_failure(0, told, sizeof told);  // the hang-up, told at the prompt that brought the reopen
    EXPECT_FALSE(serial.reopen(0)) << "still missing";
    ASSERT_TRUE(serial.take_failure(0, told, sizeof told)) << "the next prompt says why";
    EXPECT_EQ(std::string(told), link.string() + ": No such file or directory");

    Pty back;
    ASSERT_FALSE(back.slave.empty());
    std::filesystem::create_symlink(back.slave, link);
    // The path is the same but leads to another terminal, and no init() is needed in between.
    EXPECT_TRUE(serial.reopen(0));
    EXPECT_TRUE(serial.send(0, 'B'));
    EXPECT_EQ(back.take(1), "B");
    ASSERT_FALSE(sys.set_termios.empty());
    EXPECT_EQ(sys.set_termios.back().c_cflag & CSIZE, static_cast<tcflag_t>(CS7)) << "the same settings";
    std::filesystem::remove(link);
}

}  // namespace
}  // namespace kora::test
