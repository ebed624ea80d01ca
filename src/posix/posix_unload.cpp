// SPDX-License-Identifier: MIT
#include "posix_unload.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kora {

namespace {

std::atomic<bool> g_unload{false};
int g_pipe[2] = {-1, -1};
std::atomic<int> g_wake_socket{-1};

void on_term(int) {
    int saved = errno;
    g_unload.store(true);
    if (g_pipe[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);  // full: already readable
    }
    int fd = g_wake_socket.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RD);  // a read blocked on it, or about to block, returns 0
    errno = saved;
}

}  // namespace

void install_unload_signals() {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction sa = {};
    // No SA_RESTART: a blocked call returns EINTR, which the callers take as the unload.
    sa.sa_handler = on_term;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::sigaction(SIGPIPE, &sa, nullptr);
}

bool unload_requested() { return g_unload.load(); }

int unload_fd() { return g_pipe[0]; }

void set_unload_wake_socket(int fd) { g_wake_socket.store(fd); }

}  // namespace kora
