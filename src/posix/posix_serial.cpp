// SPDX-License-Identifier: MIT
#include "posix_serial.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "posix_syscalls.h"
#include "posix_unload.h"

namespace kora {

// ---- the real system

int SerialSystem::open(const char* path, int flags) { return ::open(path, flags); }
int SerialSystem::close(int fd) { return ::close(fd); }
ssize_t SerialSystem::read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t SerialSystem::write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }

int SerialSystem::poll(pollfd* fds, nfds_t n, int64_t timeout_ns) {
    if (timeout_ns < 0) timeout_ns = 0;
    timespec ts{static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
    return ::ppoll(fds, n, &ts, nullptr);
}

int SerialSystem::tcgetattr(int fd, termios* t) { return ::tcgetattr(fd, t); }
int SerialSystem::tcsetattr(int fd, const termios* t) { return ::tcsetattr(fd, TCSANOW, t); }

int SerialSystem::discard_input(int fd) { return ::tcflush(fd, TCIFLUSH); }

int SerialSystem::output_queued(int fd) {
    int n = 0;
    return ::ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

int SerialSystem::fstat(int fd, struct stat* s) { return ::fstat(fd, s); }
int SerialSystem::stat(const char* path, struct stat* s) { return ::stat(path, s); }
const char* SerialSystem::getenv(const char* name) { return ::getenv(name); }

int64_t SerialSystem::now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int SerialSystem::unload_fd() { return kora::unload_fd(); }

ssize_t SerialSystem::send(int fd, const void* buf, size_t n) { return ::send(fd, buf, n, MSG_NOSIGNAL); }

int SerialSystem::connect_stream(const char* host, const char* port, int64_t timeout_ns, char* why, size_t cap) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host, port, &hints, &found);
    if (gai != 0) {
        std::snprintf(why, cap, "%s", gai == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(gai));
        return -1;
    }
    const int64_t deadline = now_ns() + timeout_ns;
    int err = ETIMEDOUT;
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int r = restart_eintr([&] { return poll(&p, 1, deadline - now_ns()); });
                socklen_t len = sizeof err;
                if (r <= 0) err = r == 0 ? ETIMEDOUT : errno;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
            if (err != 0 && err != EINPROGRESS) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        std::snprintf(why, cap, "%s", std::strerror(err));
        return -1;
    }
    // Each burst goes out at once: the server paces nothing, kora's clock does.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

PortName parse_port_name(const char* name, NetworkPort& out, char* why, size_t cap) {
    std::string s = name;
    bool telnet = false;
    if (s.rfind("tcp:", 0) == 0) {
        s.erase(0, 4);
    } else if (s.rfind("rfc2217:", 0) == 0) {
        s.erase(0, 8);
        telnet = true;
    } else {
        return PortName::Device;
    }
    auto bad = [&](const char* what) {
        std::snprintf(why, cap, "%s: %s", name, what);
        return PortName::BadNetwork;
    };
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos) return bad("wants HOST:PORT");
    std::string host = s.substr(0, colon);
    const std::string port = s.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) < 1 || std::stoul(port) > 65535) {
        return bad("the port must be a number from 1 to 65535");
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            host.find(':') == std::string::npos) {
            return bad("not an IPv6 address in brackets");
        }
    } else if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.' ||
               host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
                   std::string::npos) {
        return bad("the host must be a name or an address (IPv6 in brackets)");
    }
    out.telnet = telnet;
    out.host = host;
    out.port = port;
    return PortName::Network;
}

// ---- the ports

namespace {

constexpr int kUnloading = -1;
constexpr int kTimedOut = -1;  // send_burst's "nothing sent in time"
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
// Settings that are ours to decide; a pseudo-terminal keeps all of them but the framing.
constexpr tcflag_t kFraming = CSIZE | PARENB;
constexpr tcflag_t kCflagMask = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD;
constexpr tcflag_t kIflagMask = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP;
constexpr tcflag_t kLflagMask = ICANON | ECHO | ISIG | IEXTEN;

const char* device_of(SerialSystem& sys, uint16_t port) {
    const char* dev = sys.getenv(port == 0 ? "KORA_COM1" : "KORA_COM2");
    if (dev != nullptr && dev[0] != '\0') return dev;
    return port == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}

// Unix98 pseudo-terminal slaves (majors 136 to 143) always frame 8N1; the other side of one
// reads bytes, not bits, so the framing is moot there.
bool is_pty(const struct stat& s) { return major(s.st_rdev) >= 136 && major(s.st_rdev) <= 143; }

}  // namespace

PosixSerial::PosixSerial(SerialSystem* sys) : sys_(sys != nullptr ? sys : &own_sys_) {}

PosixSerial::~PosixSerial() {
    for (Line& line : lines_) close_line(line);
}

// A port beyond COM2 is a dead line.
PosixSerial::Line* PosixSerial::line_for(uint16_t port) {
    if (port < 2) return &lines_[port];
    no_port_ = Line{};
    no_port_.state = LineState::Dead;
    return &no_port_;
}

bool PosixSerial::init(uint16_t port, char* why, size_t cap) {
    if (port >= 2) {
        std::snprintf(why, cap, "COM%u does not exist", static_cast<unsigned>(port) + 1u);
        return false;
    }
    Line* line = line_for(port);
    const char* device = device_of(*sys_, port);
    if (line->state == LineState::Open) {
        // Keep an open line to the same device: closing it is the one way bytes could be lost.
        drain(*line);
        if (line->network) {
            pollfd p{line->fd, 0, 0};
            if (line->name == device && sys_->poll(&p, 1, 0) >= 0 && (p.revents & kGone) == 0) {
                discard_network_input(*line);
                if (line->state == LineState::Open) return true;
            }
            close_line(*line);
            return open_line(port, *line, why, cap);
        }
        if (same_device(line->fd, device)) {
            if (configure(line->fd, device, why, cap)) return true;
            kill_line(*line);
            return false;
        }
        close_line(*line);
    }
    return open_line(port, *line, why, cap);
}

bool PosixSerial::check(uint16_t port, char* why, size_t cap) {
    if (port >= 2) return true;
    const char* device = device_of(*sys_, port);
    NetworkPort where;
    if (parse_port_name(device, where, why, cap) != PortName::Device) return true;
    if (::access(device, R_OK | W_OK) == 0) return true;
    std::snprintf(why, cap, "%s: %s", device, std::strerror(errno));
    return false;
}

bool PosixSerial::open_line(uint16_t port, Line& line, char* why, size_t cap) {
    const char* device = device_of(*sys_, port);
    line = Line{};
    line.state = LineState::Dead;
    NetworkPort where;
    switch (parse_port_name(device, where, why, cap)) {
    case PortName::BadNetwork:
        return false;
    case PortName::Network:
        return connect_line(device, where, line, why, cap);
    case PortName::Device:
        break;
    }
    int fd = restart_eintr([&] { return sys_->open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        std::snprintf(why, cap, "%s: %s", device, std::strerror(errno));
        return false;
    }
    struct stat s {};
    if (sys_->fstat(fd, &s) != 0 || !S_ISCHR(s.st_mode)) {
        std::snprintf(why, cap, "%s is not a serial device", device);
        sys_->close(fd);
        return false;
    }
    if (!configure(fd, device, why, cap)) {
        sys_->close(fd);
        return false;
    }
    line.fd = fd;
    line.state = LineState::Open;
    // A pseudo-terminal's queue is the other side's to read and TIOCOUTQ does not see it; the
    // line's own clock is the whole pacing there.
    line.count_queue = !is_pty(s);
    return true;
}

bool PosixSerial::connect_line(const char* name, const NetworkPort& where, Line& line, char* why, size_t cap) {
    char reason[160] = {};
    const int fd = sys_->connect_stream(where.host.c_str(), where.port.c_str(), kSendTimeoutNs, reason, sizeof reason);
    if (fd < 0) {
        std::snprintf(why, cap, "%s: %s", name, reason);
        return false;
    }
    line.fd = fd;
    line.state = LineState::Open;
    line.network = true;
    line.name = name;
    if (where.telnet) {
        line.telnet = std::make_unique<telnet::Session>(true);
        line.unsent = line.telnet->opening();
        if (!flush_unsent(line)) {
            std::snprintf(why, cap, "%s: the connection broke", name);
            return false;
        }
    }
    return true;
}

bool PosixSerial::flush_unsent(Line& line) {
    while (!line.unsent.empty() && line.state == LineState::Open) {
        const ssize_t n = restart_eintr([&] { return sys_->send(line.fd, line.unsent.data(), line.unsent.size()); });
        if (n > 0) {
            line.unsent.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        give_up_line(line, n < 0 ? errno : 0);  // EPIPE, ECONNRESET: the server has gone
    }
    return line.state == LineState::Open;
}

// What a server passed on from before this plot, read and dropped (telnet answered as it goes).
void PosixSerial::discard_network_input(Line& line) {
    line.rx_len = 0;
    while (fill_rx(line)) line.rx_len = 0;
}

bool PosixSerial::configure(int fd, const char* device, char* why, size_t cap) {
    termios t{};
    if (sys_->tcgetattr(fd, &t) != 0) {
        std::snprintf(why, cap, "%s is not a serial device (%s)", device, std::strerror(errno));
        return false;
    }
    cfmakeraw(&t);
    // XON/XOFF are the driver's to see: the terminal driver must neither act on them nor send
    // them, and no modem line may hold the port.
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~(CSIZE | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CS7 | PARENB | CLOCAL | CREAD;
    // VMIN 1 lets a non-blocking read tell "nothing yet" (EAGAIN) from a line gone (0).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    const int rc = restart_eintr([&] { return sys_->tcsetattr(fd, &t); });
    // EINVAL also means "nothing changed": a pseudo-terminal set up before refuses the framing
    // it never takes, and nothing else is left to change. The read-back below decides.
    int set_error = rc != 0 ? errno : 0;
    if (set_error != 0 && set_error != EINVAL) {
        std::snprintf(why, cap, "%s: cannot set 9600 baud 7E1 (%s)", device, std::strerror(set_error));
        return false;
    }
    // tcsetattr succeeds when any part was taken; see that all of it was.
    termios got{};
    struct stat s {};
    tcflag_t cmask = kCflagMask;
    if (sys_->fstat(fd, &s) == 0 && is_pty(s)) cmask &= ~kFraming;
    if (sys_->tcgetattr(fd, &got) != 0 || cfgetospeed(&got) != B9600 || cfgetispeed(&got) != B9600 ||
        (got.c_cflag & cmask) != (t.c_cflag & cmask) || (got.c_iflag & kIflagMask) != 0 ||
        (got.c_lflag & kLflagMask) != 0 || got.c_cc[VMIN] != 1 || got.c_cc[VTIME] != 0) {
        std::snprintf(why, cap, "%s does not take 9600 baud 7E1 without flow control", device);
        return false;
    }
    // Bytes left on the line from before (late answers to an earlier plot's queries, an XON
    // that came after its plot ended) would be taken for this plot's answer.
    sys_->discard_input(fd);
    return true;
}

bool PosixSerial::same_device(int fd, const char* device) {
    struct stat open_s {}, path_s {};
    if (sys_->fstat(fd, &open_s) != 0 || sys_->stat(device, &path_s) != 0) return false;
    if (open_s.st_rdev != path_s.st_rdev || open_s.st_ino != path_s.st_ino) return false;
    // A pseudo-terminal whose other side has gone is not worth keeping.
    pollfd p{fd, 0, 0};
    return sys_->poll(&p, 1, 0) >= 0 && (p.revents & kGone) == 0;
}

// What the port was handed leaves the line before the line is closed or set up again: the
// line's own time for the bytes still ahead of it, then the kernel's queue of a real UART and
// the FIFO behind it. Bounded: a stuck device must not hold the driver.
void PosixSerial::drain(Line& line) {
    if (line.state != LineState::Open) return;
    const int64_t limit = sys_->now_ns() + 2 * kSendTimeoutNs;
    sleep_until(std::min(line.line_free_at, limit));
    if (!line.count_queue) return;
    bool queued_any = false;
    for (;;) {
        int queued = sys_->output_queued(line.fd);
        int64_t now = sys_->now_ns();
        if (queued <= 0 || now >= limit) break;
        queued_any = true;
        sleep_until(std::min(now + queued * kCharNs, limit));
    }
    if (queued_any) sleep_until(std::min(sys_->now_ns() + kMaxAhead * kCharNs, limit));
}

// This and wait() take EINTR as a wake-up of their own loops, which go on to the deadline.
void PosixSerial::sleep_until(int64_t deadline) {
    for (int64_t now = sys_->now_ns(); now < deadline; now = sys_->now_ns()) {
        if (sys_->poll(nullptr, 0, deadline - now) < 0 && errno != EINTR) return;
    }
}

void PosixSerial::close_line(Line& line) {
    drain(line);
    if (line.network && line.state == LineState::Open) flush_unsent(line);
    if (line.fd >= 0) sys_->close(line.fd);
    line = Line{};
}

// The device has gone (a pseudo-terminal's other side closed, an adapter pulled): from now on
// a dead line. Bytes already taken in are still delivered.
void PosixSerial::kill_line(Line& line) {
    if (line.fd >= 0) sys_->close(line.fd);
    line.fd = -1;
    line.state = LineState::Dead;
}

void PosixSerial::give_up_line(Line& line, int err) {
    kill_line(line);
    for (uint16_t port = 0; port < 2; ++port) {
        if (&line != &lines_[port]) continue;
        failures_[port] = std::string(device_of(*sys_, port)) + ": " +
                          (err != 0 ? std::strerror(err) : "the other side hung up");
    }
}

bool PosixSerial::take_failure(uint16_t port, char* why, size_t cap) {
    if (port >= 2 || failures_[port].empty() || cap == 0) return false;
    std::snprintf(why, cap, "%s", failures_[port].c_str());
    failures_[port].clear();
    return true;
}

bool PosixSerial::fill_rx(Line& line) {
    if (line.rx_len > 0) return true;
    if (line.state != LineState::Open) return false;
    for (;;) {
        const ssize_t n = restart_eintr([&] { return sys_->read(line.fd, line.rx, sizeof line.rx); });
        if (n > 0 && line.telnet) {
            // Never more data than bytes read, so it fits where they came.
            std::string data, reply;
            line.telnet->receive(line.rx, static_cast<size_t>(n), data, reply);
            if (!reply.empty()) {
                line.unsent += reply;
                if (!flush_unsent(line)) return false;
            }
            if (data.empty()) continue;
            std::memcpy(line.rx, data.data(), data.size());
            line.rx_head = 0;
            line.rx_len = data.size();
            return true;
        }
        if (n > 0) {
            line.rx_head = 0;
            line.rx_len = static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        give_up_line(line, n < 0 ? errno : 0);  // 0: hung up; EIO and the like: gone
        return false;
    }
}

int PosixSerial::wait(Line& line, short events, int64_t deadline) {
    for (;;) {
        int64_t now = sys_->now_ns();
        if (now >= deadline) return 0;
        pollfd fds[2];
        nfds_t n = 0;
        int at_line = -1, at_unload = -1;
        if (events != 0 && line.state == LineState::Open) {
            fds[n] = pollfd{line.fd, events, 0};
            at_line = static_cast<int>(n++);
        }
        int unload = sys_->unload_fd();
        if (unload >= 0) {
            fds[n] = pollfd{unload, POLLIN, 0};
            at_unload = static_cast<int>(n++);
        }
        int r = sys_->poll(n > 0 ? fds : nullptr, n, deadline - now);
        if (r < 0) {
            if (errno == EINTR) continue;
            return kUnloading;  // cannot wait at all: give up rather than spin
        }
        if (r == 0) {
            if (at_line >= 0 && (events & POLLIN) != 0) line.no_input_at = sys_->now_ns();
            continue;
        }
        if (at_unload >= 0 && fds[at_unload].revents != 0) return kUnloading;
        if (at_line >= 0 && fds[at_line].revents != 0) return fds[at_line].revents;
    }
}

uint8_t PosixSerial::status(uint16_t port) {
    Line* line = line_for(port);
    if (line->state == LineState::NotSetUp) {
        char why[8];
        open_line(port, *line, why, sizeof why);
    }
    if (line->rx_len == 0 && line->no_input_at >= 0 && sys_->now_ns() - line->no_input_at < kCharNs) return 0;
    return fill_rx(*line) ? kLineDataReady : 0;
}

bool PosixSerial::await(uint16_t port, uint32_t status_reads) {
    if (status(port) != 0) return true;
    Line& line = *line_for(port);
    int64_t deadline = sys_->now_ns() + static_cast<int64_t>(status_reads) * kStatusReadNs;
    for (;;) {
        int ev = wait(line, POLLIN, deadline);
        if (ev <= 0) return false;
        if (fill_rx(line)) return true;
        // Gone without a byte: the rest of the wait passes on a dead line, asleep.
        if ((ev & kGone) != 0) give_up_line(line, 0);
    }
}

uint8_t PosixSerial::receive(uint16_t port) {
    if (status(port) == 0) return 0;
    Line& line = *line_for(port);
    uint8_t b = line.rx[line.rx_head++];
    --line.rx_len;
    return b;
}

bool PosixSerial::send(uint16_t port, uint8_t byte) { return send_burst(port, &byte, 1, false) > 0; }

int PosixSerial::send_burst(uint16_t port, const uint8_t* data, size_t n, bool stop_at_input) {
    Line* line = line_for(port);
    if (line->state == LineState::NotSetUp) {
        char why[8];
        open_line(port, *line, why, sizeof why);
    }
    if (line->state != LineState::Open || n == 0) return kTimedOut;
    const int64_t deadline = sys_->now_ns() + kSendTimeoutNs;
    const short input = stop_at_input ? POLLIN : 0;
    const int64_t room = wait_for_room(*line, n, input, deadline);
    if (room <= 0) return static_cast<int>(room);
    const size_t take = std::min(n, static_cast<size_t>(room));
    if (line->network) return queue_to_network(*line, data, take, stop_at_input);
    return write_to_device(*line, data, take, input, deadline);
}

// Keeps to the pace of the line, never more than a FIFO ahead of it, so that an XOFF holds
// back all but a few bytes whatever the kernel, an adapter or a server would buffer. A text
// that does not fit waits until the FIFO has nearly gone, then goes in one write: the line
// stays busy, and the short texts that follow fit without another wake-up.
int64_t PosixSerial::wait_for_room(Line& line, size_t n, short input, int64_t deadline) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(n), kMaxAhead - kLowWater);
    const int64_t wake_ahead = std::min(kMaxAhead - want, kLowWater);
    for (;;) {
        int64_t now = sys_->now_ns();
        int64_t ahead = std::max<int64_t>(line.line_free_at - now, 0);
        int queued = line.count_queue ? std::max(sys_->output_queued(line.fd), 0) : 0;
        int64_t by_clock = kMaxAhead - (ahead + kCharNs - 1) / kCharNs;
        int64_t free_chars = std::min<int64_t>(by_clock, kMaxAhead - queued);
        if (free_chars >= want && line.unsent.empty()) return free_chars;
        if (now >= deadline) return kTimedOut;
        int64_t until = now;
        short events = input;
        if (!line.unsent.empty()) {
            events |= POLLOUT;  // the connection is behind: wait for it, not the clock
            until = deadline;
        } else if (by_clock < want) {
            until = line.line_free_at - wake_ahead * kCharNs;
        } else {
            until = now + (queued - wake_ahead) * kCharNs;
        }
        int ev = wait(line, events, std::min(std::max(until, now), deadline));
        if (ev == kUnloading) return kTimedOut;
        if (ev > 0 && (ev & POLLIN) != 0 && fill_rx(line)) return 0;
        if (line.state != LineState::Open) return kTimedOut;
        if (ev > 0 && (ev & kGone) != 0 && (ev & (POLLIN | POLLOUT)) == 0) {
            give_up_line(line, 0);
            return kTimedOut;
        }
        if (!line.unsent.empty() && !flush_unsent(line)) return kTimedOut;
    }
}

int PosixSerial::queue_to_network(Line& line, const uint8_t* data, size_t take, bool stop_at_input) {
    // A server that has gone takes the next write without complaint and drops it: see the end
    // of its stream first.
    pollfd p{line.fd, POLLRDHUP, 0};
    if (sys_->poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | kGone)) != 0) {
        if (stop_at_input && fill_rx(line)) return 0;
        while (line.state == LineState::Open && fill_rx(line)) line.rx_len = 0;  // -N: unread
        if (line.state == LineState::Open) give_up_line(line, 0);
        return kTimedOut;
    }
    if (line.telnet) {
        telnet::escape(data, take, line.unsent);
    } else {
        line.unsent.append(reinterpret_cast<const char*>(data), take);
    }
    // Once queued for the connection the bytes are on their way; a connection that takes them
    // late holds the next burst back (wait_for_room).
    if (!flush_unsent(line)) return kTimedOut;
    line.line_free_at = std::max(line.line_free_at, sys_->now_ns()) + static_cast<int64_t>(take) * kCharNs;
    return static_cast<int>(take);
}

int PosixSerial::write_to_device(Line& line, const uint8_t* data, size_t take, short input, int64_t deadline) {
    for (;;) {
        const ssize_t w = restart_eintr([&] { return sys_->write(line.fd, data, take); });
        if (w > 0) {
            line.line_free_at = std::max(line.line_free_at, sys_->now_ns()) + w * kCharNs;
            return static_cast<int>(w);
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            give_up_line(line, errno);  // EIO: the other side has gone
            return kTimedOut;
        }
        // Full (or a write that took nothing): wait for room, at most until the time-out.
        int64_t until = deadline;
        if (w == 0) until = std::min(deadline, sys_->now_ns() + kCharNs);
        int ev = wait(line, static_cast<short>((w == 0 ? 0 : POLLOUT) | input), until);
        if (ev == kUnloading) return kTimedOut;
        if (ev > 0 && (ev & POLLIN) != 0 && fill_rx(line)) return 0;
        if (line.state != LineState::Open) return kTimedOut;
        if (ev == 0 && sys_->now_ns() >= deadline) return kTimedOut;
        if (ev > 0 && (ev & kGone) != 0 && (ev & POLLOUT) == 0) {
            give_up_line(line, 0);
            return kTimedOut;
        }
    }
}

bool PosixSerial::reopen(uint16_t port) {
    if (port >= 2) return false;
    Line& line = lines_[port];
    if (line.state == LineState::Open) {
        pollfd p{line.fd, 0, 0};
        if (sys_->poll(&p, 1, 0) >= 0 && (p.revents & kGone) == 0) return false;
        kill_line(line);
    }
    char why[200];
    if (open_line(port, line, why, sizeof why)) return true;
    failures_[port] = why;  // told at the prompt that follows
    return false;
}

}  // namespace kora
