// SPDX-License-Identifier: MIT
// The machine under one printer's driver: COM1 is the printer's device (a serial port or a
// serial server, as KORA_COM1 names one), the console is the job (JobConsole), files live in the
// printer's own folder, and every wait ends early when the server shuts down.
#pragma once
#include <mutex>
#include <string>

#include "job_console.h"
#include "platform/platform.h"
#include "posix_clock.h"
#include "posix_serial_platform.h"

namespace kora::printer {

// The serial port's system calls with the printer's device in place of KORA_COM1, and the
// server's shutdown in place of the driver's unload.
class PrinterSerialSystem final : public SerialSystem {
public:
    explicit PrinterSerialSystem(int shutdown_fd) : shutdown_fd_(shutdown_fd) {}
    void set_device(const std::string& device);
    const char* getenv(const char* name) override;
    int unload_fd() override { return shutdown_fd_; }

private:
    std::mutex mutex_;
    std::string device_;
    int shutdown_fd_;
};

// Built before the serial port that calls it and gone after it.
struct PrinterSerialHolder {
    explicit PrinterSerialHolder(int shutdown_fd) : serial_sys_(shutdown_fd) {}
    PrinterSerialSystem serial_sys_;
};

class PrinterPlatform final : private PrinterSerialHolder, public SerialPlatform {
public:
    // `folder`: where the printer's files (the LongPlot spool file) go, made 0700 by the caller.
    PrinterPlatform(JobConsole& console, std::string folder, int shutdown_fd);

    // The device of the next plot (a path, tcp:HOST:PORT or rfc2217:HOST:PORT).
    void set_device(const std::string& device) { serial_sys_.set_device(device); }

    void console_put(uint8_t c) override { console_.put(c); }
    void console_echo(uint8_t) override {}
    int console_read_key() override { return console_.read_key(); }
    bool console_key_waiting() override { return console_.key_waiting(); }
    int console_read_line(char* buf, size_t cap) override { return console_.read_line(buf, cap); }
    bool console_input_ended() override { return console_.input_ended(); }

    // Jobs come from PAPPL, not from hosts on a socket.
    bool host_claim(uint16_t) override { return false; }
    bool host_exchange(uint16_t, kora_request&) override { return false; }

    uint8_t timer_tick() override { return clock_.tick(); }

    char current_drive() override { return 'C'; }
    int drive_count() override { return 3; }
    void drive_error(char letter, char* why, size_t cap) override;

    FileHandle file_open(const char* path, FileMode mode, bool private_file) override;
    void file_error(char* why, size_t cap) override;
    bool file_write(FileHandle f, const uint8_t* data, size_t n) override;
    long file_read(FileHandle f, uint8_t* buf, size_t n) override;
    bool file_rewind(FileHandle f) override;
    bool file_close(FileHandle f) override;
    bool file_remove(const char* path) override;

private:
    std::string in_folder(const char* path) const;

    JobConsole& console_;
    std::string folder_;
    PosixClock clock_;
    std::string open_error_;
};

}  // namespace kora::printer
