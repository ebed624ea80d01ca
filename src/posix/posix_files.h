// SPDX-License-Identifier: MIT
// Drive letters as directories, and the files of the driver.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// Where `cmake --install` puts the data folder, seen from the programs' folder.
#ifndef KORA_DATA_FROM_BIN
#define KORA_DATA_FROM_BIN "../share/kora"
#endif

namespace kora {

// The system calls of the file service; tests replace them to play EINTR and short transfers.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t n);
    ssize_t (*read)(int fd, void* buf, size_t n);
};
FileCalls system_file_calls();

// The directory a drive letter stands for (KORA_DRIVE_<L>; C: is "." unless named), or empty
// when the letter stands for none.
std::string drive_directory(char letter);

// The path the system is given for a driver path: "L:rest" is rest inside L's directory with
// backslashes read as "/"; any other path as it stands. False when L stands for no directory.
bool resolve_drive_path(const char* path, std::string& resolved);

// The data folder of a program installed at `program`: `data_from_bin` taken from the folder
// that holds the program (bin/kora -> bin/../share/kora). Empty when `program` is empty.
std::string installed_data_dir(const std::string& program, const char* data_from_bin);

// This process's own program file, symbolic links resolved (/proc/self/exe), or empty.
std::string own_program_path();

class PosixFiles {
public:
    char current_drive();
    int drive_count();
    // "D: is not mapped: set KORA_DRIVE_D"; for a character that is no letter, says so.
    static std::string drive_error(char letter);
    FileHandle open(const char* path, FileMode mode, bool private_file);
    // Why the last open failed.
    const std::string& open_error() const { return open_error_; }
    bool write(FileHandle f, const uint8_t* data, size_t n);
    long read(FileHandle f, uint8_t* buf, size_t n);
    bool rewind(FileHandle f);
    bool close(FileHandle f);
    bool remove(const char* path);
    // `name` in the current directory, else in the installed data folder.
    FileHandle open_data(const char* name);

    FileCalls calls = system_file_calls();
    std::string program_path;  // empty: this process's own program
    const char* data_from_bin = KORA_DATA_FROM_BIN;

private:
    FileHandle failed(const std::string& why);

    std::string open_error_;
};

}  // namespace kora
