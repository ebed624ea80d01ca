// SPDX-License-Identifier: MIT
// Whole-file reads and writes for the plotter's outputs. Files it creates never follow a
// symbolic link at their name.
#pragma once
#include <cstddef>
#include <string>

namespace kora::plotter {

// Writes `data` to a new file at `path` (a symbolic link there is not followed).
bool write_file(const std::string& path, const std::string& data, std::string& error);

// Opens `path` for writing from its start, not following a symbolic link; -1 with `error`.
int create_file(const std::string& path, std::string& error);

// Writes all of `data` to `fd`, across short writes and interrupted calls.
bool write_all(int fd, const char* data, size_t size);

bool read_file(const std::string& path, std::string& out, std::string& error);

}  // namespace kora::plotter
