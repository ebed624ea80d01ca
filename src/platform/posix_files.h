// Drive letters as directories, and the files of the driver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace kora {

class PosixFiles {
public:
    char current_drive();
    int drive_count();
    FileHandle open(const char* path, FileMode mode, bool private_file);
    bool write(FileHandle f, const uint8_t* data, size_t n);
    long read(FileHandle f, uint8_t* buf, size_t n);
    bool rewind(FileHandle f);
    bool close(FileHandle f);
    bool remove(const char* path);
};

}  // namespace kora
