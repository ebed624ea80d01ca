// SPDX-License-Identifier: MIT
#include "job_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kora/host.h"

namespace kora::host {

namespace {

// Shares a few flags between the signal handlers and the play loop. The loop records whether the
// pen may be down; the Ctrl-Z handler reads that to choose between stopping at once and leaving a
// pause for the loop to take. Time spent stopped adds up until the loop collects it. The first end
// signal is kept and not cleared, so it can still end the process after the plot is closed.
volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_pen_down = 0;
volatile sig_atomic_t g_pause = 0;
volatile sig_atomic_t g_line_shown = 0;
// A sig_atomic_t may be no wider than an int, which holds only about 2.1 seconds of nanoseconds,
// so the sum is a lock-free atomic instead.
std::atomic<long long> g_stopped_ns{0};
static_assert(std::atomic<long long>::is_always_lock_free, "added to in a signal handler");

constexpr int kJobSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};

void say(const char* text) {
    ssize_t n = 0;
    if (g_line_shown) n = ::write(STDERR_FILENO, "\r\x1b[K", 4);
    n = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)n;  // a note on a terminal that is gone is no loss
}

long long now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe, unlike a C++ clock's promise
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void stop_now() {
    const long long before = now_ns();
    ::kill(::getpid(), SIGSTOP);
    g_stopped_ns += now_ns() - before;
}

void on_end(int sig) {
    const int saved = errno;
    if (g_end_signal == 0) {
        g_end_signal = sig;
        kora_cancel();
    } else {
        // A request is never cut: the one being served, then the abort, are answered first.
        say("kora-host: already aborting the plot; it ends as soon as the driver answers\n");
    }
    errno = saved;
}

void on_pause(int) {
    const int saved = errno;
    if (g_pen_down) {
        g_pause = 1;
    } else {
        stop_now();
    }
    errno = saved;
}

}  // namespace

void catch_job_signals(bool line_shown) {
    g_line_shown = line_shown;
    struct sigaction sa = {};
    // Restarted calls: stdio's writes are not retried on EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // Each handler runs with all four signals blocked in its thread, so a second signal there
    // waits until the first handler has returned.
    for (int sig : kJobSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kJobSignals) {
        struct sigaction old = {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        sa.sa_handler = sig == SIGTSTP ? on_pause : on_end;
        ::sigaction(sig, &sa, nullptr);
    }
}

int end_signal() { return g_end_signal; }

void pen_may_be_down(bool down) { g_pen_down = down; }

bool take_pause() {
    if (!g_pause) return false;
    g_pause = 0;
    return true;
}

void stop_here() { stop_now(); }

std::chrono::steady_clock::duration take_stopped_time() {
    // A stop between this load and the exchange below is not lost: the exchange takes whatever has
    // been added by then.
    if (g_stopped_ns.load(std::memory_order_relaxed) == 0) return {};  // each request asks
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(g_stopped_ns.exchange(0)));
}

void end_by(int sig) {
    // Death by a signal's default action flushes no stdio buffers, so replies still held there go
    // out first.
    std::fflush(nullptr);
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace kora::host
