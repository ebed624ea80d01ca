/*
 * Thin wrappers over the POSIX file calls, with the file descriptor as the handle. A failed open
 * becomes kNoFile, while rewind, close and remove report success as a bool. Reading and writing
 * start again when a signal interrupts them.
 */
#include "platform/posix_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kora {

// Minimal files until drive letters land: paths are used as they stand.
char PosixFiles::current_drive() { return 'C'; }
int PosixFiles::drive_count() { return 3; }

FileHandle PosixFiles::open(const char* path, FileMode mode, bool private_file) {
    int flags = O_CLOEXEC;
    switch (mode) {
        // O_TRUNC empties an existing file at once. O_NOFOLLOW makes the open fail if the last
        // part of the path is a symbolic link, so the link's target is not emptied.
        case FileMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
        case FileMode::ReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
        case FileMode::ReadText: flags |= O_RDONLY; break;
    }
    int fd = ::open(path, flags, private_file ? 0600 : 0666);
    return fd < 0 ? kNoFile : fd;
}

bool PosixFiles::write(FileHandle f, const uint8_t* data, size_t n) {
    size_t done = 0;
    // The system may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < n) {
        ssize_t k = ::write(f, data + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

long PosixFiles::read(FileHandle f, uint8_t* buf, size_t n) {
    for (;;) {
        ssize_t k = ::read(f, buf, n);
        if (k < 0 && errno == EINTR) continue;
        // This can be less than n; 0 is the end of the file and -1 an error.
        return static_cast<long>(k);
    }
}

bool PosixFiles::rewind(FileHandle f) { return ::lseek(f, 0, SEEK_SET) == 0; }
bool PosixFiles::close(FileHandle f) { return ::close(f) == 0; }
bool PosixFiles::remove(const char* path) { return ::unlink(path) == 0; }

}  // namespace kora
