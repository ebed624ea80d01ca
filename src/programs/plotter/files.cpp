// SPDX-License-Identifier: MIT
#include "files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kora::plotter {

namespace {

// Moves whole buffers to and from files with plain POSIX calls, turning a failure into a message
// that names the path. write_file runs create_file, write_all and close in turn, while callers
// that keep a descriptor open use the first two directly. The message text comes from errno, so it
// must be built before a later call such as close can change it.
std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

int create_file(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) error = why("can't create " + path);
    return fd;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write the rest follows: with 4 of 10 bytes taken, the next call starts at
        // byte 4 with 6 left.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_file(const std::string& path, const std::string& data, std::string& error) {
    const int fd = create_file(path, error);
    if (fd < 0) return false;
    bool ok = write_all(fd, data.data(), data.size());
    if (!ok) error = why("can't write " + path);
    // The descriptor is closed even after a failed write, and close can itself report a write
    // error; `ok` keeps the first message from being replaced.
    if (close(fd) != 0 && ok) {
        error = why("can't write " + path);
        ok = false;
    }
    return ok;
}

bool read_file(const std::string& path, std::string& out, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = why("can't open " + path);
        return false;
    }
    // A failed open leaves `out` as it was; a failed read leaves in it what had arrived.
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = why("can't read " + path);
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace kora::plotter
