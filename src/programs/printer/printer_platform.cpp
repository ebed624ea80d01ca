// SPDX-License-Identifier: MIT
#include "printer_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kora::printer {

// Gives one printer's driver its serial device and its files on a POSIX system. The device set
// here is handed to the serial code when it asks for KORA_COM1. File names from the driver are all
// mapped into the printer's folder, both to open and to remove, and the rest of the file calls
// work on the descriptor that opening gave.
void PrinterSerialSystem::set_device(const std::string& device) {
    std::lock_guard lock(mutex_);
    device_ = device;
}

const char* PrinterSerialSystem::getenv(const char* name) {
    // The printer has one line, COM1; COM2 stays a port that does not exist here.
    if (std::strcmp(name, "KORA_COM1") == 0) {
        std::lock_guard lock(mutex_);
        return device_.c_str();  // set between jobs only, by the job's own thread
    }
    if (std::strcmp(name, "KORA_COM2") == 0) return "";
    return SerialSystem::getenv(name);
}

PrinterPlatform::PrinterPlatform(JobConsole& console, std::string folder, int shutdown_fd)
    : PrinterSerialHolder(shutdown_fd), SerialPlatform(&serial_sys_), console_(console), folder_(std::move(folder)) {}

void PrinterPlatform::drive_error(char letter, char* why, size_t cap) {
    std::snprintf(why, cap, "drive %c: does not exist in a printer", letter);
}

// The driver names its files without a folder ("$$lgplot.plt", "D:$$lgplot.plt"): each printer
// keeps them in its own folder, so two printers never share one.
std::string PrinterPlatform::in_folder(const char* path) const {
    // With folder "/p", "D:\TMP\a.plt" loses "D:", then all up to the last backslash, and becomes
    // "/p/a.plt". The test for an empty name comes first so that name[1] is not read past its end.
    const char* name = path;
    if (name[0] != '\0' && name[1] == ':') name += 2;
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    if (const char* back = std::strrchr(name, '\\')) name = back + 1;
    return folder_ + "/" + name;
}

FileHandle PrinterPlatform::file_open(const char* path, FileMode mode, bool private_file) {
    const std::string full = in_folder(path);
    // O_NOFOLLOW makes the open fail if the name itself is a symbolic link.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (mode) {
        case FileMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        // ReadWrite truncates as well, so a spool file starts empty.
        case FileMode::ReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case FileMode::ReadText: flags |= O_RDONLY; break;
    }
    int fd;
    do fd = ::open(full.c_str(), flags, private_file ? 0600 : 0644);
    while (fd < 0 && errno == EINTR);
    // Kept for file_error(); a later successful open does not clear it, so it describes the last
    // open that failed.
    if (fd < 0) open_error_ = full + ": " + std::strerror(errno);
    return fd < 0 ? kNoFile : fd;
}

void PrinterPlatform::file_error(char* why, size_t cap) { std::snprintf(why, cap, "%s", open_error_.c_str()); }

// One write may take only part of the data, so the loop goes on from where it stopped. A false
// return can leave some bytes written.
bool PrinterPlatform::file_write(FileHandle f, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(f, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// May return fewer bytes than asked: 0 is the end of the file, -1 an error.
long PrinterPlatform::file_read(FileHandle f, uint8_t* buf, size_t n) {
    for (;;) {
        ssize_t r = ::read(f, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

bool PrinterPlatform::file_rewind(FileHandle f) { return ::lseek(f, 0, SEEK_SET) == 0; }

// Not repeated on EINTR: Linux has already released the descriptor, and its number may be in use
// again.
bool PrinterPlatform::file_close(FileHandle f) { return ::close(f) == 0; }

bool PrinterPlatform::file_remove(const char* path) { return ::unlink(in_folder(path).c_str()) == 0; }

}  // namespace kora::printer
