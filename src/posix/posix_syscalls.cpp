// SPDX-License-Identifier: MIT
#include "posix_syscalls.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kora {

// Builds the table of system calls and wraps each entry so that interrupted calls are repeated.
// The wrappers look their entry up in the shared table inside the repeated lambda, so a swapped
// entry takes effect at the next attempt.
SysCalls real_sys_calls() {
    return SysCalls{::read, ::write, ::send, ::poll, ::tcsetattr};
}

// Returned by reference: an assignment to an entry changes it for every wrapper.
SysCalls& sys_calls() {
    static SysCalls calls = real_sys_calls();
    return calls;
}

ssize_t sys_read(int fd, void* buf, size_t n) {
    return retry_eintr([&] { return sys_calls().read(fd, buf, n); });
}

ssize_t sys_write(int fd, const void* buf, size_t n) {
    return retry_eintr([&] { return sys_calls().write(fd, buf, n); });
}

ssize_t sys_send(int fd, const void* buf, size_t n, int flags) {
    // MSG_NOSIGNAL is added to whatever the caller passes.
    return retry_eintr([&] { return sys_calls().send(fd, buf, n, MSG_NOSIGNAL | flags); });
}

int sys_poll(pollfd* fds, nfds_t n, int timeout_ms) {
    return retry_eintr([&] { return sys_calls().poll(fds, n, timeout_ms); });
}

int sys_tcsetattr(int fd, const termios& t) {
    // TCSANOW: draining or flushing would wait on output or throw typed-ahead keys away.
    return retry_eintr([&] { return sys_calls().tcsetattr(fd, TCSANOW, &t); });
}

}  // namespace kora
