// SPDX-License-Identifier: MIT
// The few services the portable driver needs from the machine. The Linux implementation is
// src/posix (PosixPlatform); tests use the fake in tests/fake. Nothing in src/portable calls the
// system any other way.
//
// Blocking calls return their failure value at once when the driver is being unloaded
// (SIGTERM), so that a request in progress runs to its end quickly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kora/host.h"

namespace kora {

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

enum class FileMode {
    Write,          // "wb": created or emptied, write only
    ReadWrite,      // "wb+": created or emptied, read and write
    ReadText,       // "rt": existing file, read only (the caller folds CR LF and Ctrl-Z)
};

// Room for a reason line that the platform gives (file_error, drive_error).
constexpr size_t kWhyRoom = 256;

// Status bit of serial_status: a received byte is waiting.
constexpr uint8_t kLineDataReady = 0x01;

class Platform {
public:
    virtual ~Platform() = default;

    // Console. Output is kept in order and flushed before every input and every reply.
    virtual void console_put(uint8_t c) = 0;
    // A key echoed back to the user: as console_put, except that a terminal shows a control
    // character the way it shows typed control keys (ESC as ^[), so that it starts nothing.
    virtual void console_echo(uint8_t c) = 0;
    // One key, no echo, no signal keys (Ctrl-C is 3). -1 when console input has ended.
    virtual int console_read_key() = 0;
    // A key is waiting; never blocks, takes nothing.
    virtual bool console_key_waiting() = 0;
    // A line of input without its newline, typed with the terminal's editing and echo when
    // the console is a terminal; keeps the first cap-1 bytes and a NUL, consumes the rest of
    // the line. Returns the length kept, or -1 when input ended before any character (buf is
    // then untouched).
    virtual int console_read_line(char* buf, size_t cap) = 0;
    // True once console input has ended (closed terminal, end of a pipe).
    virtual bool console_input_ended() = 0;

    // Makes the driver reachable at `vector` before installation says it is installed. False:
    // another driver serves the vector, or it cannot be served (the console has been told).
    virtual bool host_claim(uint16_t vector) = 0;
    // Host exchange: hands `request` back to the host as the reply to its last request (none on
    // the first call, which goes resident: the command ends), then waits for the next request
    // and stores it in `request`. False: the driver is to unload.
    virtual bool host_exchange(uint16_t vector, kora_request& request) = 0;

    // Serial ports, 0 = COM1, 1 = COM2: the devices of KORA_COM1 and KORA_COM2.
    // Set up 9600 baud 7E1. False when the device cannot be used; `why` then names it.
    virtual bool serial_init(uint16_t port, char* why, size_t why_cap) = 0;
    // Line status without waiting (kLineDataReady).
    virtual uint8_t serial_status(uint16_t port) = 0;
    // As many status reads as `status_reads`, stopping at the first that shows a waiting byte;
    // true when one is waiting. A status read that finds nothing takes a small fixed time.
    virtual bool serial_await(uint16_t port, uint32_t status_reads) = 0;
    // Takes the waiting byte (any byte when none waits).
    virtual uint8_t serial_receive(uint16_t port) = 0;
    // Hands one byte to the line; false when it could not be handed over in time (time-out).
    virtual bool serial_send(uint16_t port, uint8_t byte) = 0;
    // Hands over, in one go, as many of the `n` bytes (n >= 1) as may go now without running
    // ahead of the line, waiting for room up to the send time-out. Returns how many went; 0
    // when, with `stop_at_input`, a received byte came first (serial_status shows it), nothing
    // sent; -1 on a time-out, nothing sent. A machine without bursts sends one byte a call.
    virtual int serial_send_burst(uint16_t port, const uint8_t* data, size_t n, bool stop_at_input) {
        (void)stop_at_input;
        return n > 0 && serial_send(port, data[0]) ? 1 : -1;
    }
    // Whether the port's device could be opened now, without opening it or connecting to a
    // serial server (which may take one user only); false with `why` naming the device and the
    // reason. A platform that cannot tell keeps the default.
    virtual bool serial_check(uint16_t /*port*/, char* /*why*/, size_t /*why_cap*/) { return true; }
    // Opens a port again whose line was given up, or never opened, with the same settings (an
    // adapter plugged in again, a serial server restarted). True when it opened it anew: the
    // plotter there may have been powered off and knows nothing of the plot. False when the
    // line was still open, or still cannot be used.
    virtual bool serial_reopen(uint16_t port) {
        (void)port;
        return false;
    }
    // Why the port's line was given up since this was last asked (the device's error, a hang
    // up), into `why`; false when it was not. A platform that cannot tell keeps the default.
    virtual bool serial_failure(uint16_t /*port*/, char* /*why*/, size_t /*why_cap*/) { return false; }

    // The outcome of the current plot, one line of text, for hosts to read beside the wire (whose
    // replies say nothing of success): "plotting" at its beginning, then "whole", "aborted" (by
    // the host) or "given up: <why>". A platform without such a place keeps the default.
    virtual void plot_outcome(const char* /*text*/) {}

    // The low byte of a tick counter that advances about 18.2 times a second.
    virtual uint8_t timer_tick() = 0;

    // Drives: letters stand for directories; paths "L:rest" are resolved inside them.
    virtual char current_drive() = 0;  // 'A' + n
    virtual int drive_count() = 0;     // letters the system reports, up to the highest mapped
    // Why `letter` stands for no drive, as one line for the user (how a drive is mapped).
    virtual void drive_error(char letter, char* why, size_t why_cap) = 0;

    // Files. Created files never follow a symbolic link at their name. `private_file`: 0600.
    virtual FileHandle file_open(const char* path, FileMode mode, bool private_file) = 0;
    // Why the last file_open failed, as one line for the user: the system's error text and the
    // path it was given, or how to map the drive that the path named.
    virtual void file_error(char* why, size_t why_cap) = 0;
    virtual bool file_write(FileHandle f, const uint8_t* data, size_t n) = 0;
    // Bytes read, 0 at the end, -1 on an error.
    virtual long file_read(FileHandle f, uint8_t* buf, size_t n) = 0;
    virtual bool file_rewind(FileHandle f) = 0;
    virtual bool file_close(FileHandle f) = 0;
    virtual bool file_remove(const char* path) = 0;
    // A file that comes with the program (the help text), opened as ReadText: `name` in the
    // current directory first, then in the data folder installed with the program. Without
    // an installed folder, the current directory alone.
    virtual FileHandle data_file_open(const char* name) {
        return file_open(name, FileMode::ReadText, false);
    }
};

}  // namespace kora
