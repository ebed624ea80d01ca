// SPDX-License-Identifier: MIT
// The blocking system calls of the console and the exchange, behind one table whose entries
// tests swap to inject interruptions, short transfers and EAGAIN. The sys_ wrappers retry EINTR
// until the driver is unloading; retry_eintr does the same for their few calls outside the table
// (accept, connect, flock, tcsetpgrp). Calls that do not block (isatty, tcgetattr, FIONREAD,
// tcgetpgrp) are made directly.
//
// The other services have seams of their own, the serial port's SerialSystem (posix_serial.h)
// and the files' FileCalls (posix_files.h); their calls go through restart_eintr, which
// retries even while unloading: the serial port's descriptors never block, and a plot file's
// last bytes are still written then.
#pragma once
#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cerrno>

namespace kora {

struct SysCalls {
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    ssize_t (*send)(int fd, const void* buf, size_t n, int flags);
    int (*poll)(pollfd* fds, nfds_t n, int timeout_ms);
    int (*tcsetattr)(int fd, int when, const termios* t);
};

// The table in use; starts with the real calls.
SysCalls& sys_calls();
// The real calls, for tests that wrap them.
SysCalls real_sys_calls();

bool unload_requested();

// Repeats `call` while it fails with EINTR, except once the driver is being unloaded: then the
// EINTR stands, so that a call blocked by a stopped terminal or a silent peer cannot hold the
// unload up.
template <typename Call>
auto retry_eintr(Call call) {
    for (;;) {
        auto r = call();
        if (!(r == -1 && errno == EINTR) || unload_requested()) return r;
    }
}

// Repeats `call` while it fails with EINTR, whatever else is going on.
template <typename Call>
auto restart_eintr(Call call) {
    for (;;) {
        auto r = call();
        if (!(r == -1 && errno == EINTR)) return r;
    }
}

ssize_t sys_read(int fd, void* buf, size_t n);
ssize_t sys_write(int fd, const void* buf, size_t n);
// send() that never raises SIGPIPE.
ssize_t sys_send(int fd, const void* buf, size_t n, int flags = 0);
int sys_poll(pollfd* fds, nfds_t n, int timeout_ms);
int sys_tcsetattr(int fd, const termios& t);

}  // namespace kora
