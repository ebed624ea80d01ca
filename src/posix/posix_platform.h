// SPDX-License-Identifier: MIT
// The Linux machine behind the Platform interface: one part per service, each in its own file.
#pragma once

#include <cstdio>

#include "platform/platform.h"
#include "posix_clock.h"
#include "posix_console.h"
#include "posix_exchange.h"
#include "posix_files.h"
#include "posix_serial_platform.h"

namespace kora {

// Forwards console, host exchange, timer and file calls to the four parts it owns, adding little
// logic of its own. The exchange reports its troubles through the same console that serves the key
// and line calls, so the two parts share one terminal state. Error texts are built as strings in
// the file service and copied, cut to fit, into the caller's buffer. command_ends comes last: it
// reads what the exchange recorded while going resident.
class PosixPlatform final : public SerialPlatform {
public:
    PosixPlatform() : exchange_(console_) {}

    void console_put(uint8_t c) override { console_.put(c); }
    void console_echo(uint8_t c) override { console_.echo(c); }
    int console_read_key() override { return console_.read_key(); }
    bool console_key_waiting() override { return console_.key_waiting(); }
    int console_read_line(char* buf, size_t cap) override { return console_.read_line(buf, cap); }
    bool console_input_ended() override { return console_.input_ended(); }

    bool host_claim(uint16_t vector) override { return exchange_.open_channel(vector); }
    bool host_exchange(uint16_t vector, kora_request& request) override {
        return exchange_.exchange(vector, request);
    }

    void plot_outcome(const char* text) override { exchange_.write_outcome(text); }

    uint8_t timer_tick() override { return clock_.tick(); }

    // The exit code once installation (and perhaps the driver's life) has returned `installed`.
    // The resident driver that detached is no longer the command: the shell has the terminal.
    int command_ends(int installed) {
        if (exchange_.detached()) return installed;
        console_.end_line();
        // A failed detach overrides whatever was passed in: installed 0 still ends as 1.
        return exchange_.detach_failed() ? 1 : installed;
    }

    char current_drive() override { return files_.current_drive(); }
    // Reaches to the highest mapped letter, gaps included: with KORA_DRIVE_F alone set it gives 6,
    // yet opening a D: path fails.
    int drive_count() override { return files_.drive_count(); }
    void drive_error(char letter, char* why, size_t cap) override {
        std::snprintf(why, cap, "%s", PosixFiles::drive_error(letter).c_str());
    }
    void file_error(char* why, size_t cap) override {
        // A later successful open does not clear this text, so it is meaningful only right after a
        // failure.
        std::snprintf(why, cap, "%s", files_.open_error().c_str());
    }
    FileHandle file_open(const char* path, FileMode mode, bool priv) override {
        return files_.open(path, mode, priv);
    }
    bool file_write(FileHandle f, const uint8_t* d, size_t n) override { return files_.write(f, d, n); }
    long file_read(FileHandle f, uint8_t* b, size_t n) override { return files_.read(f, b, n); }
    bool file_rewind(FileHandle f) override { return files_.rewind(f); }
    bool file_close(FileHandle f) override { return files_.close(f); }
    bool file_remove(const char* path) override { return files_.remove(path); }
    FileHandle data_file_open(const char* name) override { return files_.open_data(name); }

private:
    // Must stay declared before exchange_, which keeps a reference to it: members are built in
    // this order and destroyed in reverse.
    PosixConsole console_;
    PosixExchange exchange_;
    PosixFiles files_;
    PosixClock clock_;
};

}  // namespace kora
