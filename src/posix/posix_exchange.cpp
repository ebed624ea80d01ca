// SPDX-License-Identifier: MIT
#include "posix_exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix_console.h"
#include "posix_syscalls.h"
#include "posix_unload.h"

namespace kora {

namespace {

std::string error_text(int err) { return std::strerror(err); }

std::string vector_name(uint16_t vector) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", vector & 0xFFu);
    return text;
}

bool make_address(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until fd is ready for `events`; false when the driver is unloading or the wait
// failed.
bool wait_ready(int fd, short events) {
    pollfd p[2] = {{fd, events, 0}, {unload_fd(), POLLIN, 0}};
    if (sys_poll(p, 2, -1) < 0 || (p[1].revents & POLLIN) != 0) return false;
    return (p[0].revents & POLLNVAL) == 0;
}

// A pause that ends early when the driver is to unload: for a failure that may pass (no
// memory, no descriptors), so that retrying does not spin.
void pause_briefly() {
    pollfd p{unload_fd(), POLLIN, 0};
    sys_poll(&p, 1, 100);
}

// Held across the check for a live driver and the making of the socket, so that two drivers
// installed at the same time cannot both take the vector.
// The driver that unloads removes the lock file under the lock; whoever waited for it then
// holds a file no longer at the path, and locks the one there now instead.
class InstallLock {
public:
    explicit InstallLock(const std::string& path) : path_(path) {
        for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return;
            if (retry_eintr([&] { return ::flock(fd, LOCK_EX); }) != 0) {
                ::close(fd);
                return;
            }
            if (names_file(fd)) {
                fd_ = fd;
            } else {
                ::close(fd);
            }
        }
    }
    ~InstallLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }
    // Removes the lock file while it is held, so that nothing of the vector is left behind.
    void remove() {
        if (fd_ >= 0 && names_file(fd_)) ::unlink(path_.c_str());
    }

private:
    bool names_file(int fd) const {
        struct stat held {}, there {};
        return ::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &there) == 0 &&
               held.st_dev == there.st_dev && held.st_ino == there.st_ino;
    }

    std::string path_;
    int fd_ = -1;
};

}  // namespace

namespace {

// The path the wire's rule gives, in a buffer as large as it needs.
template <typename Rule>
std::string path_by(Rule rule) {
    std::string path(256, '\0');
    while (rule(path.data(), path.size()) != 0 && path.size() < (size_t{1} << 20)) path.resize(path.size() * 4);
    path.resize(std::strlen(path.c_str()));
    return path;
}

}  // namespace

std::string runtime_dir() {
    return path_by([](char* buf, size_t cap) { return kora_runtime_dir(buf, cap); });
}

std::string socket_path(uint16_t vector) {
    return path_by([vector](char* buf, size_t cap) { return kora_socket_path(vector, buf, cap); });
}

PosixExchange::~PosixExchange() { close_channel(); }

bool PosixExchange::exchange(uint16_t vector, kora_request& request) {
    if (!started_) {
        started_ = true;
        if (listen_fd_ < 0 && !open_channel(vector)) return false;
        if (!detach()) {
            detach_failed_ = true;
            close_channel();
            return false;
        }
        console_.flush();  // the installation's last words, also when it does not detach
        console_.go_resident();
    } else {
        console_.flush();
        console_.give_back_terminal();
        reply(request);
    }
    if (next_request(request)) return true;
    close_channel();
    return false;
}

void PosixExchange::refuse(const std::string& why) {
    for (char c : "\n\r" + why + "\n\rExiting. Driver not initalized.")
        console_.put(static_cast<uint8_t>(c));
    console_.flush();
}

bool PosixExchange::open_channel(uint16_t vector) {
    const std::string dir = runtime_dir();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        refuse("Can't make the socket folder " + dir + ": " + error_text(errno) + ".");
        return false;
    }
    // Whoever else can write to the folder could put a socket of their own in our place.
    struct stat sb {};
    if (::lstat(dir.c_str(), &sb) != 0) {
        refuse("Can't use the socket folder " + dir + ": " + error_text(errno) + ".");
        return false;
    }
    if (!S_ISDIR(sb.st_mode)) {
        refuse("The socket folder " + dir + " is not a folder.");
        return false;
    }
    if (sb.st_uid != ::geteuid()) {
        refuse("The socket folder " + dir + " belongs to another user.");
        return false;
    }
    if ((sb.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refuse("The socket folder " + dir + " is writable by other users.");
        return false;
    }
    return claim_socket(vector);
}

bool PosixExchange::claim_socket(uint16_t vector) {
    const std::string path = socket_path(vector);
    sockaddr_un addr{};
    const std::string fresh = path + ".new";
    if (!make_address(fresh, addr)) {
        refuse("The socket path " + path + " is too long.");
        return false;
    }
    InstallLock lock(path + ".lock");
    if (!lock.held()) {
        refuse("Can't lock " + path + ".lock: " + error_text(errno) + ".");
        return false;
    }

    struct stat sb {};
    if (::lstat(path.c_str(), &sb) == 0) {
        if (!S_ISSOCK(sb.st_mode)) {
            refuse(path + " is in the way: it is not a socket.");
            return false;
        }
        sockaddr_un old{};
        make_address(path, old);
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int rc = probe < 0 ? -1
                           : retry_eintr([&] {
                                 return ::connect(probe, reinterpret_cast<sockaddr*>(&old),
                                                  sizeof old);
                             });
        int err = errno;
        if (probe >= 0) ::close(probe);
        if (rc == 0 || err == EAGAIN) {  // EAGAIN: it is busy, with a full queue of hosts
            refuse("A driver is already installed at interrupt vector " + vector_name(vector) +
                   " (socket " + path + ").");
            return false;
        }
        if (err != ECONNREFUSED) {
            refuse("Can't check the socket " + path + ": " + error_text(err) + ".");
            return false;
        }
        ::unlink(path.c_str());  // nobody answers there: left by a driver that is gone
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        refuse("Can't make the socket " + path + ": " + error_text(errno) + ".");
        return false;
    }
    // Made under another name and renamed once it listens: a host never finds the socket
    // before it answers.
    ::unlink(fresh.c_str());
    mode_t old_mask = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = errno;
    ::umask(old_mask);
    if (rc == 0 && (::chmod(fresh.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
                    ::rename(fresh.c_str(), path.c_str()) != 0)) {
        rc = -1;
        err = errno;
        ::unlink(fresh.c_str());
    }
    if (rc == 0 && ::lstat(path.c_str(), &sb) != 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0) {
        ::close(fd);
        refuse("Can't make the socket " + path + ": " + error_text(err) + ".");
        return false;
    }
    listen_fd_ = fd;
    path_ = path;
    socket_dev_ = sb.st_dev;
    socket_ino_ = sb.st_ino;
    owner_ = ::getpid();
    return true;
}

bool PosixExchange::detach() {
    const char* fg = std::getenv("KORA_FOREGROUND");
    if (fg != nullptr && std::strcmp(fg, "1") == 0) return true;
    console_.flush();
    std::fflush(nullptr);  // nothing buffered may be written twice
    pid_t pid = ::fork();
    if (pid < 0) {
        refuse("Can't go resident: " + error_text(errno) + ".");
        return false;
    }
    // The command ends here; _exit, because the socket and the files belong to the child now.
    if (pid > 0) {
        console_.end_line();
        ::_exit(0);
    }
    owner_ = ::getpid();
    detached_ = true;
    // Listening again makes the socket's peer credentials name this process, not the command
    // that made the socket and has just ended: that is the pid kora-host --status reports.
    ::listen(listen_fd_, SOMAXCONN);
    return true;
}

void PosixExchange::reply(const kora_request& request) {
    if (host_fd_ < 0) return;  // the host has gone; its reply goes nowhere
    uint8_t out[kWireSize];
    kora_request_encode(&request, out);
    size_t done = 0;
    while (done < kWireSize) {
        ssize_t n = sys_send(host_fd_, out + done, kWireSize - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EAGAIN && wait_ready(host_fd_, POLLOUT))) {
            drop_host();
            return;
        }
    }
}

bool PosixExchange::accept_host() {
    for (;;) {
        if (!wait_ready(listen_fd_, POLLIN)) {
            if (unload_requested()) return false;
            pause_briefly();
            continue;
        }
        int fd = retry_eintr(
            [&] { return ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC); });
        if (fd < 0) {
            if (unload_requested()) return false;
            // The host stays queued and the socket stays readable.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pause_briefly();
            continue;
        }
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);  // another user's program does not drive our plotter
            continue;
        }
        host_fd_ = fd;
        pending_len_ = 0;
        set_unload_wake_socket(fd);
        return true;
    }
}

bool PosixExchange::next_request(kora_request& request) {
    for (;;) {
        if (unload_requested()) return false;
        if (host_fd_ < 0 && !accept_host()) return false;
        if (unload_requested()) return false;  // after the wake-up socket is known: no lost SIGTERM
        // Blocking: SIGTERM shuts the connection down for reading, which ends this read.
        ssize_t n = sys_read(host_fd_, pending_ + pending_len_, kWireSize - pending_len_);
        if (n > 0) {
            pending_len_ += static_cast<size_t>(n);
            if (pending_len_ < kWireSize) continue;
            kora_request_decode(pending_, &request);
            pending_len_ = 0;
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (unload_requested()) return false;
        drop_host();  // gone, perhaps in the middle of a request: that part goes with it
    }
}

void PosixExchange::drop_host() {
    set_unload_wake_socket(-1);
    if (host_fd_ >= 0) ::close(host_fd_);
    host_fd_ = -1;
    pending_len_ = 0;
}

void PosixExchange::write_outcome(const char* text) {
    if (path_.empty() || owner_ != ::getpid()) return;
    // A new file renamed over the old: a host never reads half a line.
    const std::string status = path_ + ".status";
    const std::string fresh = status + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = std::string(text) + "\n";
    const bool written = sys_write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), status.c_str()) != 0) ::unlink(fresh.c_str());
}

void PosixExchange::close_channel() {
    drop_host();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    if (path_.empty() || owner_ != ::getpid()) return;
    InstallLock lock(path_ + ".lock");  // not while another driver checks the vector
    struct stat sb {};
    if (::lstat(path_.c_str(), &sb) == 0 && sb.st_dev == socket_dev_ && sb.st_ino == socket_ino_) {
        ::unlink(path_.c_str());
        ::unlink((path_ + ".status").c_str());
        lock.remove();
    }
    path_.clear();
}

}  // namespace kora
