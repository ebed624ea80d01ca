// SPDX-License-Identifier: MIT
// kora_cancel: the plot aborted between requests, never inside one, against a driver on the
// other end of a socket pair that records what it is sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "kora/host.h"

namespace {

// In a request's spare word: the driver cancels while it serves that request, as a host's
// signal handler would in the middle of a call.
constexpr uint16_t kCancelWhileServed = 1;
// A step that is no request: kora_cancel() between two calls.
constexpr uint16_t kCancelNow = 0xFFFF;

using OnServed = std::function<void(const kora_request&)>;

// The cancel of a host's signal handler, while a request marked kCancelWhileServed is served.
void cancel_marked(const kora_request& r) {
    if (r.spare == kCancelWhileServed) kora_cancel();
}

// Answers every request with its own words, calling `on_served` while it serves each.
class EchoDriver {
public:
    explicit EchoDriver(OnServed on_served) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        host_ = fds[0];
        thread_ = std::thread([this, on_served, fd = fds[1]] {
            // Signals go to the host's thread, waiting in its call.
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            uint8_t word[KORA_WIRE_SIZE];
            while (::recv(fd, word, sizeof word, MSG_WAITALL) == KORA_WIRE_SIZE) {
                kora_request r;
                kora_request_decode(word, &r);
                seen_.push_back(r.code);
                on_served(r);
                if (::send(fd, word, sizeof word, MSG_NOSIGNAL) != KORA_WIRE_SIZE) break;
            }
            ::close(fd);
        });
    }
    ~EchoDriver() { finish(); }
    int host() const { return host_; }
    // The codes of what the driver was sent, once the host has closed its end.
    const std::vector<uint16_t>& finish() {
        if (thread_.joinable()) {
            ::close(host_);
            thread_.join();
        }
        return seen_;
    }

private:
    int host_ = -1;
    std::thread thread_;
    std::vector<uint16_t> seen_;
};

kora_request served_with_cancel(uint16_t code) { return {code, 10, 20, kCancelWhileServed}; }
kora_request plain(uint16_t code) { return {code, 10, 20, 0}; }
const kora_request kCancelBetween = {kCancelNow, 0, 0, 0};

struct Played {
    std::vector<int> rcs;                 // each call's result
    std::vector<kora_request> replies;    // each call's reply
    std::vector<uint16_t> sent;           // what the driver got
};

Played play(const std::vector<kora_request>& steps, OnServed on_served = cancel_marked) {
    EchoDriver driver(on_served);
    Played p;
    for (const kora_request& s : steps) {
        if (s.code == kCancelNow) {
            kora_cancel();
            continue;
        }
        kora_request reply{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
        p.rcs.push_back(kora_call(driver.host(), &s, &reply));
        p.replies.push_back(reply);
    }
    p.sent = driver.finish();
    return p;
}

TEST(Cancel, EndsThePlotBetweenRequestsWithAnAbort) {
    struct Case {
        const char* what;
        std::vector<kora_request> steps;
        std::vector<int> rcs;
        std::vector<uint16_t> sent;
        uint16_t last_reply;  // the code in the last call's reply
    };
    const std::vector<Case> cases = {
        {"while a draw is served: the draw is finished, then aborted",
         {plain(KORA_BEGIN_PLOT), served_with_cancel(KORA_DRAW), plain(KORA_DRAW)},
         {0, -ECANCELED, 0},
         {KORA_BEGIN_PLOT, KORA_DRAW, KORA_ABORT_PLOT, KORA_DRAW},
         KORA_DRAW},
        {"while the begin is served: the plot begun is aborted",
         {served_with_cancel(KORA_BEGIN_PLOT)},
         {-ECANCELED},
         {KORA_BEGIN_PLOT, KORA_ABORT_PLOT},
         KORA_ABORT_PLOT},
        {"while the end is served: nothing left to abort, and the stop is spent",
         {plain(KORA_BEGIN_PLOT), served_with_cancel(KORA_END_PLOT), plain(KORA_BEGIN_PLOT)},
         {0, 0, 0},
         {KORA_BEGIN_PLOT, KORA_END_PLOT, KORA_BEGIN_PLOT},
         KORA_BEGIN_PLOT},
        {"while the host's own abort is served",
         {plain(KORA_BEGIN_PLOT), served_with_cancel(KORA_ABORT_PLOT)},
         {0, 0},
         {KORA_BEGIN_PLOT, KORA_ABORT_PLOT},
         KORA_ABORT_PLOT},
        {"between two calls: the next request becomes the abort",
         {plain(KORA_BEGIN_PLOT), plain(KORA_DRAW), kCancelBetween, plain(KORA_END_PLOT)},
         {0, 0, -ECANCELED},
         {KORA_BEGIN_PLOT, KORA_DRAW, KORA_ABORT_PLOT},
         KORA_ABORT_PLOT},
        {"between two plots: the next begin is not sent",
         {plain(KORA_BEGIN_PLOT), plain(KORA_END_PLOT), kCancelBetween, plain(KORA_BEGIN_PLOT)},
         {0, 0, -ECANCELED},
         {KORA_BEGIN_PLOT, KORA_END_PLOT},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Played p = play(c.steps);
        EXPECT_EQ(p.rcs, c.rcs);
        EXPECT_EQ(p.sent, c.sent);
        ASSERT_FALSE(p.replies.empty());
        EXPECT_EQ(p.replies.back().code, c.last_reply);
    }
}

TEST(Cancel, AskedAgainWhileTheAbortIsServedIsTheSameStop) {
    const Played p = play({plain(KORA_BEGIN_PLOT), served_with_cancel(KORA_DRAW), plain(KORA_DRAW)},
                          [](const kora_request& r) {
                              if (r.spare == kCancelWhileServed || r.code == KORA_ABORT_PLOT) kora_cancel();
                          });
    EXPECT_EQ(p.rcs, (std::vector<int>{0, -ECANCELED, 0}));
    EXPECT_EQ(p.sent, (std::vector<uint16_t>{KORA_BEGIN_PLOT, KORA_DRAW, KORA_ABORT_PLOT, KORA_DRAW}));
}

void cancel_on_signal(int) { kora_cancel(); }

TEST(Cancel, FromASignalHandlerWhileTheHostWaitsForTheReply) {
    // No SA_RESTART: the wait for the reply sees EINTR, and must finish the request all the same.
    struct sigaction sa = {}, old = {};
    sa.sa_handler = cancel_on_signal;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    const pid_t self = ::getpid();
    const Played p = play({plain(KORA_BEGIN_PLOT), served_with_cancel(KORA_DRAW)},
                          [self](const kora_request& r) {
                              if (r.spare == kCancelWhileServed) ::kill(self, SIGUSR1);
                          });
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(p.rcs, (std::vector<int>{0, -ECANCELED}));
    EXPECT_EQ(p.sent, (std::vector<uint16_t>{KORA_BEGIN_PLOT, KORA_DRAW, KORA_ABORT_PLOT}));
}

}  // namespace
