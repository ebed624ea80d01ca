// SPDX-License-Identifier: MIT
#include "posix_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "posix_syscalls.h"
#include "posix_unload.h"

namespace kora {

namespace {

constexpr size_t kFlushAt = 4096;

constexpr uint8_t kEsc = 27;
// How long after an ESC the rest of a key's sequence may take to arrive, as a terminal
// program's escape time: a person cannot type the next key that fast.
constexpr int kEscapeTimeMs = 50;
// Bytes of a sequence taken at most, so that a stream of parameters cannot hold a key read.
constexpr int kEscapeSequenceMax = 32;

// Changing the foreground group from a background group raises SIGTTOU (and a read would
// raise SIGTTIN) unless they are blocked; blocked, the kernel lets it through even when the
// driver's group has been orphaned by the command's end.
class JobSignalsBlocked {
public:
    JobSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTTOU);
        sigaddset(&set, SIGTTIN);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~JobSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// Ctrl-Z typed while the driver holds the terminal, owed to the group it gives it back to.
volatile sig_atomic_t g_suspend_typed = 0;

void on_suspend_key(int) { g_suspend_typed = 1; }

}  // namespace

PosixConsole::PosixConsole(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

PosixConsole::~PosixConsole() {
    flush();
    leave();
    give_back_terminal();
}

void PosixConsole::put(uint8_t c) {
    out_.push_back(static_cast<char>(c));
    last_out_ = static_cast<char>(c);
    if (out_.size() >= kFlushAt) flush();
}

void PosixConsole::flush() {
    if (out_.empty()) return;
    // Texts go out as stored: a terminal's ONLCR would turn every "\n\r" into "\r\n\r".
    // Output processing is switched off for these bytes only, so the shell sharing the
    // terminal keeps its own settings.
    termios before{};
    bool raw_out = ::isatty(out_fd_) == 1 && ::tcgetattr(out_fd_, &before) == 0 &&
                   (before.c_oflag & OPOST) != 0;
    if (raw_out) {
        termios t = before;
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw_out = sys_tcsetattr(out_fd_, t) == 0;
    }
    size_t done = 0;
    while (done < out_.size()) {
        if (unload_requested()) {
            // A stopped terminal (Ctrl-S) must not hold the unload up: write only what it
            // takes at once.
            pollfd p{out_fd_, POLLOUT, 0};
            if (sys_poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) break;
        }
        ssize_t n = sys_write(out_fd_, out_.data() + done, out_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output shared with a program that made it non-blocking.
            pollfd p[2] = {{out_fd_, POLLOUT, 0}, {unload_fd(), POLLIN, 0}};
            if (sys_poll(p, 2, -1) >= 0 && (p[1].revents & POLLIN) == 0) continue;
        }
        break;
    }
    if (raw_out) sys_tcsetattr(out_fd_, before);
    if (done < out_.size()) output_failed_ = true;
    out_.clear();
}

void PosixConsole::echo(uint8_t c) {
    const bool control = (c < 0x20 && c != '\r' && c != '\n' && c != '\b' && c != '\t') || c == 0x7F;
    if (!control || ::isatty(out_fd_) != 1) {
        put(c);
        return;
    }
    put('^');
    put(c == 0x7F ? '?' : static_cast<uint8_t>(c + 0x40));
}

void PosixConsole::end_line() {
    flush();
    if (last_out_ == '\n' || last_out_ == '\r' || ::isatty(out_fd_) != 1) return;
    // Through the terminal's own output settings, as any program's last newline goes.
    if (sys_write(out_fd_, "\n", 1) == 1) last_out_ = '\n';
}

bool PosixConsole::is_terminal() {
    if (terminal_ < 0) {
        terminal_ = ::isatty(in_fd_) ? 1 : 0;
        if (terminal_ == 1) save_settings();
    }
    return terminal_ == 1;
}

bool PosixConsole::save_settings() {
    termios t{};
    if (::tcgetattr(in_fd_, &t) != 0) return false;
    saved_ = t;
    saved_valid_ = true;
    return true;
}

void PosixConsole::go_resident() {
    resident_ = true;
    // The shell has the terminal between requests; with TOSTOP set, a message written then
    // would stop the driver for good, since nobody is left to continue it.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void PosixConsole::take_terminal() {
    if (!resident_ || holding_ || !is_terminal()) return;
    pid_t foreground = ::tcgetpgrp(in_fd_);
    pid_t own = ::getpgrp();
    if (foreground < 0 || foreground == own) return;  // not our controlling terminal, or ours
    int rc;
    {
        JobSignalsBlocked blocked;
        rc = retry_eintr([&] { return ::tcsetpgrp(in_fd_, own); });
    }
    if (rc != 0) return;
    holding_ = true;
    previous_group_ = foreground;
    // Ctrl-Z at a question belongs to the job that asked the driver (see enter()): it is
    // kept for that job until the terminal goes back to it.
    g_suspend_typed = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_suspend_key;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, &previous_suspend_);
    // The group we took it from may run the terminal in modes of its own (a shell's line
    // editor): those are the settings to put back after each read and when giving it back.
    save_settings();
}

void PosixConsole::give_back_terminal() {
    leave();
    if (!holding_) return;
    holding_ = false;
    JobSignalsBlocked blocked;
    // Fails when that group is gone; then there is nobody to give it to.
    retry_eintr([&] { return ::tcsetpgrp(in_fd_, previous_group_); });
    ::sigaction(SIGTSTP, &previous_suspend_, nullptr);
    if (g_suspend_typed) ::kill(-previous_group_, SIGTSTP);  // the job stops once it has its reply
    g_suspend_typed = 0;
}

void PosixConsole::enter(Mode mode) {
    if (!is_terminal() || !saved_valid_) return;
    termios t = saved_;
    switch (mode) {
        case Mode::Key:
        case Mode::Peek:
            t.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
            // Return must read as 13 and Ctrl-S, Ctrl-Q as keys.
            t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
            // The key test takes keys as a key read does, but finds one typed without Return
            // without waiting for it.
            t.c_cc[VMIN] = mode == Mode::Key ? 1 : 0;
            t.c_cc[VTIME] = 0;
            break;
        case Mode::Line:
            t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
            t.c_lflag &= ~ISIG;
            t.c_iflag |= ICRNL;
            t.c_iflag &= ~(INLCR | IGNCR);
            break;
    }
    if (holding_) {
        // The terminal is borrowed from a job of the shell: its suspend key (Ctrl-Z) stays a
        // signal, which the driver keeps for that job (take_terminal), so that a Ctrl-Z
        // typed at a question stops the job once the question is answered; Ctrl-C and
        // Ctrl-\ are keys still, and nothing typed is flushed by it.
        t.c_lflag |= ISIG | NOFLSH;
        t.c_cc[VINTR] = _POSIX_VDISABLE;
        t.c_cc[VQUIT] = _POSIX_VDISABLE;
    }
    // A dead terminal refuses; the read that follows then finds the end of input.
    if (sys_tcsetattr(in_fd_, t) == 0) {
        changed_ = true;
        mode_ = mode;
    }
}

void PosixConsole::leave() {
    if (!changed_) return;
    changed_ = false;
    sys_tcsetattr(in_fd_, saved_);  // nothing more to do for a terminal that is gone
}

int PosixConsole::wait_input(int timeout_ms) {
    pollfd p[2] = {{in_fd_, POLLIN, 0}, {unload_fd(), POLLIN, 0}};
    int n = sys_poll(p, 2, timeout_ms);
    if (n < 0 || (p[1].revents & POLLIN) != 0 || (p[0].revents & POLLNVAL) != 0) return -1;
    return n == 0 ? 0 : 1;
}

int PosixConsole::next_byte() {
    while (!ended_) {
        if (wait_input(-1) < 0) break;
        unsigned char c;
        ssize_t n = sys_read(in_fd_, &c, 1);  // one byte: what follows the line is not ours
        if (n == 1) return c;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;  // 0: end of file or Ctrl-D; EIO: the terminal was closed
    }
    ended_ = true;
    return -1;
}

bool PosixConsole::skip_escape_sequence() {
    if (wait_input(kEscapeTimeMs) != 1) return false;
    int c = next_byte();
    if (c < 0) return false;  // the terminal went away right after the ESC
    int finals = 0;  // bytes still to take after the introducer
    if (c == '[') {
        // CSI: parameters and intermediates up to a final byte. The Linux console's function
        // keys are ESC [ [ and one letter.
        for (int n = 0; n < kEscapeSequenceMax && wait_input(kEscapeTimeMs) == 1; ++n) {
            c = next_byte();
            if (n == 0 && c == '[') {
                finals = 1;
                break;
            }
            if (c < 0 || (c >= 0x40 && c <= 0x7E)) break;
        }
    } else if (c == 'O') {
        finals = 1;  // SS3: one byte names the key
    }
    while (finals-- > 0 && wait_input(kEscapeTimeMs) == 1) next_byte();
    return true;
}

int PosixConsole::read_key() {
    // The mode first, then the prompt: a key typed as soon as the prompt shows is taken in
    // key mode, not echoed by the terminal.
    take_terminal();
    const bool key_test = changed_ && mode_ == Mode::Peek;
    enter(Mode::Key);
    flush();
    int c = next_byte();
    // A sequence is one key that is not ESC, as an extended key was.
    if (c == kEsc && is_terminal() && skip_escape_sequence()) c = 0;
    if (key_test) {
        enter(Mode::Peek);  // between two key tests the keys stay the driver's
    } else {
        leave();
    }
    return c;
}

bool PosixConsole::key_waiting() {
    if (ended_) {
        flush();
        return false;
    }
    take_terminal();
    if (is_terminal() && saved_valid_ && !(changed_ && mode_ == Mode::Peek)) enter(Mode::Peek);
    flush();
    // FIONREAD and not poll: at the end of a pipe, or on /dev/null, poll reports input that
    // is not there.
    int waiting = 0;
    if (::ioctl(in_fd_, FIONREAD, &waiting) != 0) waiting = 0;
    return waiting > 0;
}

int PosixConsole::read_text_line(char* buf, size_t room) {
    size_t kept = 0;
    bool any = false;
    bool cr_held = false;  // a CR right before the newline is part of a CR LF line end
    auto keep = [&](char c) {
        if (kept + 1 < room) buf[kept++] = c;
    };
    for (;;) {
        int c = next_byte();
        if (c < 0) {
            if (!any) return -1;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (cr_held) keep('\r');
        cr_held = c == '\r';
        if (!cr_held) keep(static_cast<char>(c));
    }
    if (room > 0) buf[kept] = '\0';
    return static_cast<int>(kept);
}

int PosixConsole::read_line(char* buf, size_t cap) {
    take_terminal();
    enter(Mode::Line);
    flush();
    int n = read_text_line(buf, cap);
    leave();
    return n;
}

}  // namespace kora
