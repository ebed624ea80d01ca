// SPDX-License-Identifier: MIT
#include "posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix_syscalls.h"

namespace kora {

namespace {

int open_call(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A private file must be a plain file of our own before it is emptied and written: whatever
// else sits at its name (another user's file, a FIFO, a device) is left untouched.
bool make_private(int fd) {
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    if ((sb.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return false;
    if (restart_eintr([&] { return ::ftruncate(fd, 0); }) != 0) return false;
    int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
}

}  // namespace

FileCalls system_file_calls() { return FileCalls{open_call, ::write, ::read}; }

std::string drive_directory(char letter) {
    letter = upper(letter);
    if (letter < 'A' || letter > 'Z') return {};
    char name[] = "KORA_DRIVE_?";
    name[sizeof name - 2] = letter;
    const char* dir = std::getenv(name);
    if (dir != nullptr && dir[0] != '\0') return dir;
    return letter == 'C' ? "." : "";
}

bool resolve_drive_path(const char* path, std::string& resolved) {
    if (!is_letter(path[0]) || path[1] != ':') {
        resolved = path;
        return true;
    }
    std::string dir = drive_directory(path[0]);
    if (dir.empty()) return false;
    // "D:\\x" means x at the top of drive D, which is x inside D's directory.
    const char* rest = path + 2;
    while (*rest == '\\' || *rest == '/') ++rest;
    resolved = dir;
    resolved += '/';
    for (const char* p = rest; *p != '\0'; ++p) resolved += *p == '\\' ? '/' : *p;
    return true;
}

char PosixFiles::current_drive() { return 'C'; }

int PosixFiles::drive_count() {
    int count = 3;  // C: is always there
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (!drive_directory(letter).empty()) count = letter - 'A' + 1;
    }
    return count;
}

std::string PosixFiles::drive_error(char letter) {
    if (!is_letter(letter)) {
        const auto code = static_cast<unsigned char>(letter);
        char text[64];
        if (code >= 0x20 && code < 0x7F) {
            std::snprintf(text, sizeof text, "'%c' is not a drive letter (A to Z)", letter);
        } else {
            std::snprintf(text, sizeof text, "character 0x%02X is not a drive letter (A to Z)", code);
        }
        return text;
    }
    const char l = upper(letter);
    return std::string(1, l) + ": is not mapped: set KORA_DRIVE_" + l;
}

FileHandle PosixFiles::failed(const std::string& why) {
    int saved = errno;
    open_error_ = why;
    errno = saved;
    return kNoFile;
}

FileHandle PosixFiles::open(const char* path, FileMode mode, bool private_file) {
    std::string real;
    if (!resolve_drive_path(path, real)) {
        errno = ENOENT;
        return failed(drive_error(path[0]));
    }
    // A created file never follows a symbolic link planted at its name. A private file is
    // emptied only once it is known to be ours, and opened without blocking on a FIFO.
    int flags = O_CLOEXEC | O_NOCTTY;
    const bool create = mode != FileMode::ReadText;
    switch (mode) {
        case FileMode::Write: flags |= O_WRONLY; break;
        case FileMode::ReadWrite: flags |= O_RDWR; break;
        case FileMode::ReadText: flags |= O_RDONLY; break;
    }
    if (create) flags |= O_CREAT | O_NOFOLLOW | (private_file ? O_NONBLOCK : O_TRUNC);
    const int fd = restart_eintr([&] { return calls.open(real.c_str(), flags, private_file ? 0600 : 0666); });
    if (fd < 0) return failed(real + ": " + std::strerror(errno));
    if (create && private_file && !make_private(fd)) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return failed(real + ": " + (saved == EPERM ? "not a plain file of our own" : std::strerror(saved)));
    }
    return fd;
}

bool PosixFiles::write(FileHandle f, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t k = restart_eintr([&] { return calls.write(f, data + done, n - done); });
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

long PosixFiles::read(FileHandle f, uint8_t* buf, size_t n) {
    return static_cast<long>(restart_eintr([&] { return calls.read(f, buf, n); }));
}

bool PosixFiles::rewind(FileHandle f) { return ::lseek(f, 0, SEEK_SET) == 0; }

// Not retried on EINTR: Linux has released the descriptor by then, and a retry could close
// one that another open has just been given.
bool PosixFiles::close(FileHandle f) { return ::close(f) == 0 || errno == EINTR; }

bool PosixFiles::remove(const char* path) {
    std::string real;
    return resolve_drive_path(path, real) && ::unlink(real.c_str()) == 0;
}

std::string own_program_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string installed_data_dir(const std::string& program, const char* data_from_bin) {
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    return program.substr(0, slash + 1) + data_from_bin;
}

FileHandle PosixFiles::open_data(const char* name) {
    FileHandle f = open(name, FileMode::ReadText, false);
    if (f != kNoFile) return f;
    // A relocated or staged installation still finds its folder: it is looked up from where
    // the program is now, not where it was meant to be installed.
    const int saved = errno;
    const std::string saved_error = open_error_;
    std::string dir = installed_data_dir(program_path.empty() ? own_program_path() : program_path,
                                         data_from_bin);
    if (!dir.empty()) f = open((dir + "/" + name).c_str(), FileMode::ReadText, false);
    if (f == kNoFile) {  // the current directory's reason is the one to tell
        errno = saved;
        open_error_ = saved_error;
    }
    return f;
}

}  // namespace kora
