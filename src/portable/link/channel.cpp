// SPDX-License-Identifier: MIT
#include "link/channel.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"

namespace kora {

namespace {

constexpr int16_t kMaxCommRetries = 5;

// A plot file that cannot take more (full disk, I/O error) ends the plot's output: what the
// file already holds is kept, and the user is told once, since nothing is sent after it.
void file_failed(DriverState& st) {
    put_text(st, "\n\rCan't write ");
    put_text(st, st.out_path);
    put_text(st, " (disk full?). Plot stopped.\n\r");
    stop_plot(st, "the plot file could not be written");
}

void write_file(DriverState& st, const uint8_t* data, size_t n) {
    if (st.out_file == kNoFile || st.output_stopped) return;  // erased or given up: discard
    if (st.gathering) {
        if (n > sizeof st.gather_buf - st.gathered) {
            flush_file_output(st);
            if (st.output_stopped) return;
        }
        if (n <= sizeof st.gather_buf) {
            std::memcpy(st.gather_buf + st.gathered, data, n);
            st.gathered = static_cast<uint16_t>(st.gathered + n);
            return;
        }
    }
    if (!st.sys->file_write(st.out_file, data, n)) file_failed(st);
}

// Waits for XON after the plotter's XOFF. `fruitless` is the text's shared count of reads that
// brought no XON. False when the user gave up on the plot at the prompt.
bool wait_for_xon(DriverState& st, uint32_t& fruitless) {
    for (;;) {
        if (port_receive(st, st.com_port, st.timeout_count) == XON) return true;
        if (fruitless <= st.timeout_count / 20u) {
            ++fruitless;
            continue;
        }
        put_text(st, "\n\rWaiting for an XON status");
        put_text(st, kLocalModeText);
        put_text(st, kRetryPrompt);
        if (get_key(st) == KEY_ESC) {
            stop_plot(st, "ESC at the XON prompt");
            return false;
        }
        fruitless = 0;
    }
}

}  // namespace

void send_text(DriverState& st, const char* text) {
    // send_bytes takes a 16-bit count; a longer text goes in pieces rather than not at all.
    constexpr size_t kMaxPiece = 0x7FFF;
    size_t left = std::strlen(text);
    auto p = reinterpret_cast<const uint8_t*>(text);
    do {
        size_t n = left < kMaxPiece ? left : kMaxPiece;
        send_bytes(st, p, static_cast<int16_t>(n));
        p += n;
        left -= n;
    } while (left > 0 && !st.output_stopped);
}

void send_bytes(DriverState& st, const uint8_t* data, int16_t count) {
    if (st.output_stopped || st.plotter_reopened || count <= 0) return;
    // The file side takes the whole text in one write, so that nothing waits in a buffer
    // between requests and a failure is seen where it happens.
    if (st.to_file) {
        write_file(st, data, static_cast<size_t>(count));
        return;
    }
    uint32_t fruitless = 0;
    const bool watch_input = !st.no_clip_check;
    int16_t i = 0;
    while (i < count) {
        if (watch_input && (port_status(st, st.com_port) & kLineDataReady) != 0) {
            int b = port_receive(st, st.com_port, st.timeout_count);
            if (b == XOFF && !wait_for_xon(st, fruitless)) return;
        }
        // What may go now goes in one burst; one that stopped for a received byte sent nothing,
        // and the byte is looked at first.
        i = static_cast<int16_t>(i + port_send_burst(st, st.com_port, data + i, static_cast<size_t>(count - i),
                                                     watch_input));
        // A Ctrl-C at a prompt stops the plot: the rest of the text would only be read past. A
        // plotter opened anew must not get the rest of an instruction it never saw begin.
        if (st.output_stopped || st.plotter_reopened) return;
    }
}

void file_put_byte(DriverState& st, uint8_t byte) { write_file(st, &byte, 1); }

void flush_file_output(DriverState& st) {
    const size_t n = st.gathered;
    st.gathered = 0;
    if (n == 0 || st.out_file == kNoFile || st.output_stopped) return;
    if (!st.sys->file_write(st.out_file, st.gather_buf, n)) file_failed(st);
}

void discard_file_output(DriverState& st) { st.gathered = 0; }

void close_output_file(DriverState& st, bool kept) {
    flush_file_output(st);
    const bool closed = st.sys->file_close(st.out_file);
    st.out_file = kNoFile;
    if (!closed && kept && !st.output_stopped) file_failed(st);
}

uint8_t port_status(DriverState& st, uint16_t port) { return st.sys->serial_status(port); }

int port_receive(DriverState& st, uint16_t port, uint16_t polls) {
    if (!st.sys->serial_await(port, static_cast<uint32_t>(polls) + 2u)) return -1;
    return st.sys->serial_receive(port);
}

namespace {

// A time-out: resends until the plot's count of them runs out, then the prompt. False when
// the user gave up on the plot there. Return first opens a port that went away and came back.
bool retry_after_timeout(DriverState& st, uint16_t port) {
    if (st.comm_retries < kMaxCommRetries) {
        ++st.comm_retries;
        return true;
    }
    st.comm_retries = 0;
    // A line the system gave up on says why; a silent plotter has nothing to add.
    char why[200] = {};
    if (st.sys->serial_failure(port, why, sizeof why)) {
        char line[260];
        std::snprintf(line, sizeof line, "\n\rCOM%u lost: %s", static_cast<unsigned>(port) + 1u, why);
        put_text(st, line);
        put_text(st, "\n\rWhat was on its way may not have been drawn; once it is back, Return sets the plotter"
                     "\n\rup again and goes on from the last point sent.");
    }
    put_text(st, "\n\rCommunications error.");
    put_text(st, kRetryPrompt);
    if (get_key(st) == KEY_ESC) {
        stop_plot(st, "ESC at the Communications error prompt");
        return false;
    }
    if (!st.output_stopped && st.sys->serial_reopen(port)) st.plotter_reopened = true;
    return true;
}

}  // namespace

void port_send(DriverState& st, uint16_t port, uint8_t byte) {
    for (;;) {
        if (st.output_stopped || st.plotter_reopened) return;
        if (st.sys->serial_send(port, byte)) return;
        if (!retry_after_timeout(st, port)) return;
    }
}

int port_send_burst(DriverState& st, uint16_t port, const uint8_t* data, size_t n, bool stop_at_input) {
    for (;;) {
        if (st.output_stopped || st.plotter_reopened) return 0;
        int sent = st.sys->serial_send_burst(port, data, n, stop_at_input);
        if (sent >= 0) return sent;
        if (!retry_after_timeout(st, port)) return 0;
    }
}

void port_setup(DriverState& st, uint16_t port) {
    char why[200] = {};
    if (st.sys->serial_init(port, why, sizeof why)) return;
    char line[260];
    std::snprintf(line, sizeof line, "\n\rCannot use COM%u: %s\n\r", static_cast<unsigned>(port) + 1u,
                  why[0] != '\0' ? why : "the port cannot be opened");
    put_text(st, line);
}

}  // namespace kora
