// SPDX-License-Identifier: MIT
#include "live_plotter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string_view>

#include "drawing/motion/line_model.h"
#include "drawing/motion/motion.h"
#include "files.h"
#include "line_clock.h"
#include "plotter_device.h"
#include "pty_link.h"
#include "svg_writer.h"

namespace kora::plotter {

namespace {

// Idle time earns a UART FIFO's worth of characters; a rate-limited wait lasts a few of them.
constexpr size_t kBurst = 16;
constexpr size_t kWakeChars = 4;
constexpr size_t kReadChunk = 4096;
// What a line with nobody listening on the far side can hold back for it.
constexpr size_t kMaxPendingOutput = 65536;
// At the end, what waits on the line is taken in up to this much (a sender that never stops
// must not keep the plotter from ending).
constexpr size_t kMaxFinalIntake = 16 << 20;
// Behind a FIFO, what the sender's kernel may hold for its line before the line pushes back.
constexpr size_t kMaxKernelQueue = 1 << 20;
// How long an XOFF sent to a sender with stty ixon may take to stop its line; a real kernel
// reacts within a character time, a loaded machine's pty work queue can take far longer.
constexpr double kStopGrace = 0.5;

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// What the mechanism did: the plot's time from its first byte, lengths in millimetres.
std::string mechanics_json(const motion::Motion& m, double seconds) {
    const motion::MotionStats& s = m.stats();
    return "\"paper_seconds\": " + number_text(seconds) + ", \"pen_down_mm\": " + number_text(s.pen_down_mm) +
           ", \"pen_up_mm\": " + number_text(s.pen_up_mm) + ", \"pen_changes\": " + std::to_string(s.pen_changes) +
           ", \"vectors\": " + std::to_string(s.vectors);
}

std::string stats_json(const DeviceStats& s, const std::string& mechanics) {
    return "{\"received\": " + std::to_string(s.received) + ", \"lost\": " + std::to_string(s.lost) +
           ", \"xoff\": " + std::to_string(s.xoff) + ", \"xon\": " + std::to_string(s.xon) +
           ", \"queries\": " + std::to_string(s.queries) + ", \"after_xoff\": " + std::to_string(s.after_xoff) +
           (mechanics.empty() ? "" : ", " + mechanics) + "}\n";
}

void report_unknown(const std::string& source, const HpglReader& reader) {
    if (reader.not_drawn().empty()) return;
    std::string names;
    for (const std::string& n : reader.not_drawn()) names += (names.empty() ? "" : ", ") + n;
    std::fprintf(stderr, "kora-plotter: %s: not drawn: %s\n", source.c_str(), names.c_str());
}

class LivePlotter {
public:
    LivePlotter(const Options& o, PtyLink link, int record_fd, int signal_fd)
        : o_(o),
          link_(std::move(link)),
          record_fd_(record_fd),
          signal_fd_(signal_fd),
          motion_(o.mechanics ? std::make_unique<motion::Motion>(motion::mechanics_of(o.model)) : nullptr),
          device_(DeviceSetup{o.buffer, o.clip, o.answer, o.silent, o.xoff_after, motion_.get()}),
          line_(o.line_cps(), kBurst, now_seconds()),
          pen_(o.drain_cps(), kBurst, now_seconds()) {}

    int run();

private:
    bool behind_fifo() const { return o_.fifo.has_value(); }
    bool deaf() const { return o_.deaf_after && taken_ >= *o_.deaf_after; }
    size_t may_take(size_t allowance) const {
        return o_.deaf_after ? static_cast<size_t>(std::min<uint64_t>(allowance, *o_.deaf_after - taken_))
                             : allowance;
    }
    // One read from the line of at most `limit` bytes; false when the line has failed.
    bool take_in(size_t limit, size_t& got);
    void keep_record(const char* data, size_t n);
    // Behind a FIFO: one read of the sender's bytes (and of its line's stop and start) into
    // the sender's kernel queue. False when the line has failed.
    bool take_into_kernel_queue(size_t limit, bool& got_any);
    // Moves what the FIFO has room for out of the kernel queue, unless the sender's line is
    // stopped, and hands the plotter what its line has carried by `now`.
    void run_fifo(double now, double& wake);
    void deliver_from_fifo(size_t n);
    void refill_fifo(double now);
    // Notes that `written` went to the sender; an XOFF among it is awaited as its line's stop.
    void await_stop_if_xoff(std::string_view written);
    // Sends what the plotter has to say; true when the line cannot take more now.
    bool flush_output();
    void take_in_rest();
    int finish();

    const Options& o_;
    PtyLink link_;
    int record_fd_;
    int signal_fd_;
    std::unique_ptr<motion::Motion> motion_;  // --mechanics: the pen works the buffer off
    double first_byte_ = -1;                  // when the first byte came, for the time on paper
    PlotterDevice device_;
    LineClock line_;
    LineClock pen_;
    std::string pending_;
    std::deque<char> kernel_queue_;  // written by the sender, not yet handed to its FIFO
    std::deque<char> fifo_;          // handed over: on its way whatever XOFF says
    bool sender_stopped_ = false;    // the sender's own XON/XOFF (stty ixon) holds its line
    // An XOFF is on its way to a sender whose kernel honours it: until its line reports the
    // stop, nothing more leaves the kernel queue, as a kernel that reacted at once would hold it.
    double stop_awaited_until_ = -INFINITY;
    uint64_t taken_ = 0;
    int status_ = 0;
};

bool LivePlotter::take_in(size_t limit, size_t& got) {
    got = 0;
    if (limit == 0) return true;
    char buf[kReadChunk];
    const ssize_t n = read(link_.master, buf, std::min(limit, sizeof buf));
    if (n > 0) {
        got = static_cast<size_t>(n);
        taken_ += got;
        keep_record(buf, got);
        device_.receive({buf, got});
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // The slave is held open here, so end of file or EIO means the pseudo-terminal is gone.
    std::fprintf(stderr, "kora-plotter: the line failed: %s\n", n == 0 ? "end of file" : std::strerror(errno));
    return false;
}

bool LivePlotter::take_into_kernel_queue(size_t limit, bool& got_any) {
    got_any = false;
    if (limit == 0) return true;
    // Packet mode: each read starts with a status byte; TIOCPKT_DATA (0) when data follow.
    char buf[kReadChunk + 1];
    const ssize_t n = read(link_.master, buf, std::min(limit, kReadChunk) + 1);
    if (n > 0) {
        got_any = true;
        if (buf[0] != TIOCPKT_DATA) {
            // STOP, or START when an XON followed before this read: the XOFF has been seen.
            if ((buf[0] & (TIOCPKT_STOP | TIOCPKT_START)) != 0) stop_awaited_until_ = -INFINITY;
            if ((buf[0] & TIOCPKT_STOP) != 0) sender_stopped_ = true;
            if ((buf[0] & TIOCPKT_START) != 0) sender_stopped_ = false;
            return true;
        }
        const size_t data = static_cast<size_t>(n) - 1;
        taken_ += data;
        kernel_queue_.insert(kernel_queue_.end(), buf + 1, buf + 1 + data);
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    std::fprintf(stderr, "kora-plotter: the line failed: %s\n", n == 0 ? "end of file" : std::strerror(errno));
    return false;
}

void LivePlotter::deliver_from_fifo(size_t n) {
    std::string bytes(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(n));
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(n));
    keep_record(bytes.data(), bytes.size());
    device_.receive(bytes);
}

void LivePlotter::refill_fifo(double now) {
    if (sender_stopped_ || now < stop_awaited_until_) return;
    const size_t move = std::min(kernel_queue_.size(), static_cast<size_t>(*o_.fifo) - fifo_.size());
    fifo_.insert(fifo_.end(), kernel_queue_.begin(), kernel_queue_.begin() + static_cast<std::ptrdiff_t>(move));
    kernel_queue_.erase(kernel_queue_.begin(), kernel_queue_.begin() + static_cast<std::ptrdiff_t>(move));
}

void LivePlotter::await_stop_if_xoff(std::string_view written) {
    if (!behind_fifo() || written.empty()) return;
    termios t{};
    if (tcgetattr(link_.held_slave, &t) != 0 || (t.c_iflag & IXON) == 0) return;
    if (written.find(static_cast<char>(t.c_cc[VSTOP])) != std::string_view::npos) {
        stop_awaited_until_ = now_seconds() + kStopGrace;
    }
}

void LivePlotter::run_fifo(double now, double& wake) {
    // A byte at a time, the FIFO topped up before each as the sender's kernel keeps it full,
    // and what the plotter answers sent at once: an XOFF holds the queue from the very byte
    // that brought it, whatever this turn's share of the line.
    const size_t allowance = line_.allowance(now);
    size_t carried = 0;
    while (carried < allowance) {
        refill_fifo(now);
        if (fifo_.empty()) break;
        deliver_from_fifo(1);
        ++carried;
        if (device_.has_output()) flush_output();
    }
    line_.take(carried);
    const bool held = sender_stopped_ || now < stop_awaited_until_;
    const size_t next = fifo_.size() + (held ? 0 : kernel_queue_.size());
    if (next > 0) wake = std::min(wake, line_.time_for(std::min(kWakeChars, next)));
    // The stop comes as a packet on the line; should it never come, the queue moves on.
    if (now < stop_awaited_until_ && !kernel_queue_.empty()) wake = std::min(wake, stop_awaited_until_);
}

void LivePlotter::keep_record(const char* data, size_t n) {
    if (record_fd_ < 0) return;
    if (!write_all(record_fd_, data, n)) {
        std::fprintf(stderr, "kora-plotter: can't write %s: %s; recording stopped\n", o_.record.c_str(),
                     std::strerror(errno));
        close(record_fd_);
        record_fd_ = -1;
        status_ = 1;
    }
}

bool LivePlotter::flush_output() {
    pending_ += device_.take_output();
    if (pending_.size() > kMaxPendingOutput) pending_.erase(0, pending_.size() - kMaxPendingOutput);
    while (!pending_.empty()) {
        const ssize_t n = write(link_.master, pending_.data(), pending_.size());
        if (n > 0) {
            await_stop_if_xoff({pending_.data(), static_cast<size_t>(n)});
            pending_.erase(0, static_cast<size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
            return true;
        }
    }
    return false;
}

int LivePlotter::run() {
    for (;;) {
        const double now = now_seconds();
        double wake = INFINITY;
        bool want_read = false;

        if (behind_fifo()) {
            // The adapter takes what it is given at once: read until the sender has no more.
            bool got_any = true;
            bool line_failed = false;
            while (got_any && !deaf() && kernel_queue_.size() < kMaxKernelQueue) {
                line_failed = !take_into_kernel_queue(may_take(kMaxKernelQueue - kernel_queue_.size()), got_any);
                if (line_failed) break;
            }
            if (line_failed) {
                status_ = 1;
                break;
            }
            run_fifo(now, wake);
            want_read = !deaf() && kernel_queue_.size() < kMaxKernelQueue;
        } else if (!deaf()) {
            size_t allowed = may_take(line_.allowance(now));
            size_t got = 0;
            if (!take_in(allowed, got)) {
                status_ = 1;
                break;
            }
            line_.take(got);
            allowed -= got;
            if (!deaf()) {
                // Quiet line: wait for it. Line busy at its full rate: wait for the next few bytes.
                if (allowed > 0) {
                    want_read = true;
                } else {
                    wake = std::min(wake, line_.time_for(kWakeChars));
                }
            }
        }

        if (first_byte_ < 0 && device_.stats().received > 0) first_byte_ = now;
        if (device_.buffered() > 0 && motion_) {
            // The pen takes the next instruction only once it has done what it planned.
            while (device_.buffered() > 0 && motion_->busy_until() <= now) {
                motion_->at(now);
                device_.drain(1);
            }
            if (device_.buffered() > 0) wake = std::min(wake, motion_->busy_until());
        } else if (device_.buffered() > 0) {
            pen_.take(device_.drain(pen_.allowance(now)));
            if (device_.buffered() > 0) {
                wake = std::min(wake, pen_.time_for(std::min(kWakeChars, device_.buffered())));
            }
        }

        const bool blocked = flush_output();

        pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {link_.master, 0, 0}};
        if (want_read) fds[1].events |= POLLIN;
        if (blocked) fds[1].events |= POLLOUT;
        if (fds[1].events == 0) fds[1].fd = -1;
        timespec timeout{};
        timespec* tp = nullptr;
        if (std::isfinite(wake)) {
            const double d = std::max(0.0, wake - now_seconds());
            timeout.tv_sec = static_cast<time_t>(d);
            timeout.tv_nsec = static_cast<long>((d - static_cast<double>(timeout.tv_sec)) * 1e9);
            tp = &timeout;
        }
        if (ppoll(fds, 2, tp, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "kora-plotter: poll: %s\n", std::strerror(errno));
            status_ = 1;
            break;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signal_fd_, &info, sizeof info) > 0) break;
        }
    }
    return finish();
}

void LivePlotter::take_in_rest() {
    // What the sender wrote just before the signal may still be on its way through the kernel:
    // take bytes until the line has been quiet a moment.
    constexpr int kQuietMs = 50;
    const double give_up = now_seconds() + 2.0;
    size_t total = 0;
    if (behind_fifo()) {
        bool got_any = true;
        while (!deaf() && kernel_queue_.size() < kMaxFinalIntake && now_seconds() < give_up) {
            if (!take_into_kernel_queue(may_take(kMaxFinalIntake - kernel_queue_.size()), got_any)) {
                status_ = 1;
                break;
            }
            if (got_any) continue;
            pollfd pfd{link_.master, POLLIN, 0};
            if (poll(&pfd, 1, kQuietMs) <= 0) break;
        }
        // Whatever the sender had written reaches the plotter, held back or not.
        fifo_.insert(fifo_.end(), kernel_queue_.begin(), kernel_queue_.end());
        kernel_queue_.clear();
        while (!fifo_.empty()) {
            device_.drain(device_.buffered());
            deliver_from_fifo(std::min(fifo_.size(), std::max<size_t>(device_.room(), 1)));
        }
        return;
    }
    while (!deaf() && total < kMaxFinalIntake && now_seconds() < give_up) {
        device_.drain(device_.buffered());
        size_t got = 0;
        if (!take_in(may_take(device_.room()), got)) {
            status_ = 1;
            return;
        }
        total += got;
        if (got > 0) continue;
        pollfd pfd{link_.master, POLLIN, 0};
        if (poll(&pfd, 1, kQuietMs) <= 0) return;
    }
}

int LivePlotter::finish() {
    take_in_rest();
    if (motion_) motion_->at(now_seconds());
    device_.finish();
    std::string mechanics;
    if (motion_) {
        motion_->finish();
        mechanics = mechanics_json(*motion_, first_byte_ < 0 ? 0 : motion_->busy_until() - first_byte_);
    }
    flush_output();
    std::string error;
    if (!o_.svg.empty() && !write_file(o_.svg, render_svg(device_.reader().pages()), error)) {
        std::fprintf(stderr, "kora-plotter: %s\n", error.c_str());
        status_ = 1;
    }
    if (!o_.stats.empty() && !write_file(o_.stats, stats_json(device_.stats(), mechanics), error)) {
        std::fprintf(stderr, "kora-plotter: %s\n", error.c_str());
        status_ = 1;
    }
    if (record_fd_ >= 0 && close(record_fd_) != 0) {
        std::fprintf(stderr, "kora-plotter: can't write %s: %s\n", o_.record.c_str(), std::strerror(errno));
        status_ = 1;
    }
    record_fd_ = -1;
    report_unknown("plotted data", device_.reader());
    close_pty_link(link_);
    return status_;
}

}  // namespace

int run_plotter(const Options& o) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        std::fprintf(stderr, "kora-plotter: sigprocmask: %s\n", std::strerror(errno));
        return 1;
    }
    const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd < 0) {
        std::fprintf(stderr, "kora-plotter: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    int record_fd = -1;
    if (!o.record.empty()) {
        record_fd = create_file(o.record, error);
        if (record_fd < 0) {
            std::fprintf(stderr, "kora-plotter: %s\n", error.c_str());
            return 1;
        }
    }
    PtyLink link;
    if (!open_pty_link(o.link, link, error)) {
        std::fprintf(stderr, "kora-plotter: %s\n", error.c_str());
        if (record_fd >= 0) close(record_fd);
        return 1;
    }
    int packet_mode = 1;
    if (o.fifo && ioctl(link.master, TIOCPKT, &packet_mode) != 0) {
        std::fprintf(stderr, "kora-plotter: can't see the sender's flow control (TIOCPKT): %s\n", std::strerror(errno));
        close_pty_link(link);
        if (record_fd >= 0) close(record_fd);
        return 1;
    }
    std::fprintf(stderr, "kora-plotter: plotter on %s, linked from %s\n", link.slave_path.c_str(),
                 link.link_path.c_str());
    LivePlotter plotter(o, std::move(link), record_fd, signal_fd);
    const int status = plotter.run();
    close(signal_fd);
    return status;
}

int run_render(const Options& o) {
    std::string data;
    std::string error;
    if (!read_file(o.render, data, error)) {
        std::fprintf(stderr, "kora-plotter: %s\n", error.c_str());
        return 1;
    }
    auto draw = [&](bool clipped) {
        HpglReader reader(ReaderSetup{o.clip, clipped});
        reader.feed(data);
        reader.finish();
        return reader;
    };
    HpglReader reader = draw(o.clip_given);
    // A plot in frames only makes sense on paper of the plotter's size: lay the frames out.
    if (!o.clip_given && reader.frames_advanced() > 0) reader = draw(true);
    report_unknown(o.render, reader);
    if (!o.svg.empty() && !write_file(o.svg, render_svg(reader.pages()), error)) {
        std::fprintf(stderr, "kora-plotter: %s\n", error.c_str());
        return 1;
    }
    if (!o.mechanics) return 0;
    // The same file sent down the line to a plotter that takes its time, in simulated time.
    motion::Motion mechanism(motion::mechanics_of(o.model));
    HpglReader timed(ReaderSetup{o.clip, true, &mechanism});
    const motion::PlotTime t = motion::play_in_time(
        data, motion::line_into(o.line_cps(), o.buffer), {[&](unsigned char c) { timed.feed(c); }, [&] { timed.finish(); }},
        mechanism);
    DeviceStats line;
    line.received = data.size();
    const std::string json = stats_json(line, mechanics_json(mechanism, t.seconds));
    if (o.stats.empty()) {
        std::fputs(json.c_str(), stdout);
    } else if (!write_file(o.stats, json, error)) {
        std::fprintf(stderr, "kora-plotter: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace kora::plotter
