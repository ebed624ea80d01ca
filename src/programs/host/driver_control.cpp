// SPDX-License-Identifier: MIT
#include "driver_control.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kora/host.h"

namespace kora::host {

namespace {

struct Driver {
    std::string path;
    pid_t pid = 0;
};

// The driver's pid from the socket's peer credentials: the process that listens there (the
// driver listens again after it detached, so this is the resident one, not the command).
// False, with the reason told on standard error, when no driver of ours answers.
bool find_driver(unsigned vector, Driver& found) {
    int c = connect_driver(vector, found.path);
    if (c < 0) return false;
    const char* path = found.path.c_str();
    ucred peer{};
    socklen_t len = sizeof peer;
    int rc = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len);
    int err = errno;
    kora_close(c);  // the driver takes a connection that sends nothing as a host that left
    // pid 0: the driver lives in another pid namespace; signalling 0 would hit our own group.
    if (rc != 0 || peer.pid <= 0) {
        std::fprintf(stderr, "kora-host: can't tell the pid of the driver at %s: %s\n", path,
                     rc != 0 ? std::strerror(err) : "it runs in another pid namespace");
        return false;
    }
    found.pid = peer.pid;
    return true;
}

bool socket_gone(const std::string& path) {
    struct stat sb {};
    return ::lstat(path.c_str(), &sb) != 0 && errno == ENOENT;
}

void pause_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

int connect_driver(unsigned vector, std::string& path) {
    char text[sizeof(sockaddr_un::sun_path)];
    if (kora_socket_path(vector, text, sizeof text) != 0) {
        std::fprintf(stderr, "kora-host: the socket path for vector %02x is too long\n", vector);
        return -1;
    }
    path = text;
    int c = kora_connect_path(text);
    if (c == -ENOENT || c == -ECONNREFUSED) {
        std::fprintf(stderr, "kora-host: no driver answers at interrupt vector 0x%02X (socket %s)\n",
                     vector, text);
    } else if (c == -EPERM) {
        std::fprintf(stderr, "kora-host: the socket %s belongs to another user\n", text);
    } else if (c < 0) {
        std::fprintf(stderr, "kora-host: can't connect to %s: %s\n", text, std::strerror(-c));
    }
    return c < 0 ? -1 : c;
}

int show_status(unsigned vector) {
    Driver d;
    if (!find_driver(vector, d)) return kNoDriverThere;
    std::printf("kora driver at interrupt vector 0x%02X: pid %d, socket %s\n", vector,
                static_cast<int>(d.pid), d.path.c_str());
    return std::fflush(stdout) == 0 ? kDriverFound : kNoDriverThere;
}

int unload_driver(unsigned vector, int wait_ms) {
    Driver d;
    if (!find_driver(vector, d)) return kNoDriverThere;
    if (::kill(d.pid, SIGTERM) != 0) {
        std::fprintf(stderr, "kora-host: can't signal the driver (pid %d): %s\n",
                     static_cast<int>(d.pid), std::strerror(errno));
        return errno == ESRCH ? kNoDriverThere : kDriverStayed;
    }
    constexpr int kStepMs = 20;
    for (int waited = 0; !socket_gone(d.path); waited += kStepMs) {
        if (waited >= wait_ms) {
            std::fprintf(stderr,
                         "kora-host: the driver (pid %d) did not end within %d seconds; its "
                         "socket %s is still there\n",
                         static_cast<int>(d.pid), wait_ms / 1000, d.path.c_str());
            return kDriverStayed;
        }
        pause_ms(kStepMs);
    }
    std::printf("kora driver at interrupt vector 0x%02X unloaded (pid %d)\n", vector,
                static_cast<int>(d.pid));
    std::fflush(stdout);
    return kDriverFound;
}

}  // namespace kora::host
