// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: a reader over the fuzz input, a fake machine that aborts
// on misuse instead of tolerating it, and the invariants every target checks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/state.h"
#include "fake_platform.h"

namespace kora::fuzz {

// Prints what broke and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* what, const char* detail = "");

#define KORA_CHECK(cond, what)                          \
    do {                                                \
        if (!(cond)) ::kora::fuzz::fail(what, #cond);   \
    } while (0)

// Takes fields from the front of the input; past its end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte();
    uint16_t u16();
    // A block of bytes whose length is given by the next 16-bit field.
    std::string block();
    // Everything that is left.
    std::string rest();
    size_t left() const { return static_cast<size_t>(end_ - p_); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// The options as installation would leave them, one bit each: 0x01 -F with `file_name`,
// 0x02 -M, 0x04 -N, 0x08 -P, 0x10 -W, 0x20 temporary drive D.
void apply_option_bits(DriverState& st, uint8_t options, const char* file_name);

// The scripted fake, watching the driver: a write, read or close on a handle the driver does
// not hold, more than one file open at a time, anything sent while the output is stopped, or
// console input while file output waits unwritten aborts at once.
class WatchingPlatform : public test::FakePlatform {
public:
    explicit WatchingPlatform(const DriverState& st) : st_(st) {}

    FileHandle file_open(const char* path, FileMode mode, bool private_file) override;
    bool file_write(FileHandle f, const uint8_t* data, size_t n) override;
    long file_read(FileHandle f, uint8_t* buf, size_t n) override;
    bool file_rewind(FileHandle f) override;
    bool file_close(FileHandle f) override;
    bool serial_send(uint16_t port, uint8_t byte) override;
    int console_read_key() override;
    bool console_key_waiting() override;
    int console_read_line(char* buf, size_t cap) override;

    // Paths last created as private files (spool files, the probe).
    const std::set<std::string>& private_paths() const { return private_paths_; }
    int live_files() const { return static_cast<int>(live_.size()); }
    // Files made before the plots (the installation's probe) are meant to stay.
    void forget_private_paths() { private_paths_.clear(); }

private:
    const DriverState& st_;
    std::set<FileHandle> live_;
    std::set<std::string> private_paths_;
};

// With KORA_FUZZ_SHOW set in the environment, prints what a run showed, sent and wrote, for
// looking into a crash or a seed by hand.
void show(const std::string& console, const std::string& sent,
          const std::map<std::string, std::string>& files);

// The invariants of the state between any two operations.
void check_state(const DriverState& st);
// After an end or an abort: no file of the plot is open and no private file is left.
void check_plot_closed(const DriverState& st, const WatchingPlatform& fake);

}  // namespace kora::fuzz
