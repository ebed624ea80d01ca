// SPDX-License-Identifier: MIT
// The host exchange on a Unix stream socket, one per interrupt vector:
// $KORA_RUNTIME_DIR/int<xx>. A request and its reply are four 16-bit little-endian words.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "kora/host.h"

namespace kora {

class PosixConsole;

constexpr size_t kWireSize = KORA_WIRE_SIZE;

// The wire's folder and socket path (kora_runtime_dir, kora_socket_path) as strings.
std::string runtime_dir();
std::string socket_path(uint16_t vector);

class PosixExchange {
public:
    explicit PosixExchange(PosixConsole& console) : console_(console) {}
    ~PosixExchange();
    PosixExchange(const PosixExchange&) = delete;
    PosixExchange& operator=(const PosixExchange&) = delete;

    // The first call makes the socket and detaches (unless KORA_FOREGROUND=1); every later
    // call replies to the current request. Then it waits for the next one. False: the driver
    // is to unload (or could not be made reachable, which the console has been told).
    bool exchange(uint16_t vector, kora_request& request);
    // Makes the socket at once, without detaching; the first exchange then uses it. False:
    // the vector is taken or the folder unfit (the console has been told).
    bool open_channel(uint16_t vector);
    // Replaces the vector's outcome file (the socket's path and ".status", 0600) with `text`
    // and a newline; nothing when no socket is served.
    void write_outcome(const char* text);
    // The first exchange could not go resident (the console has been told).
    bool detach_failed() const { return detach_failed_; }
    // This process is the resident driver that the command left behind.
    bool detached() const { return detached_; }

private:
    bool claim_socket(uint16_t vector);
    bool detach();
    void reply(const kora_request& request);
    bool next_request(kora_request& request);
    bool accept_host();
    void drop_host();
    void close_channel();
    void refuse(const std::string& why);

    PosixConsole& console_;
    bool started_ = false;
    bool detach_failed_ = false;
    bool detached_ = false;
    int listen_fd_ = -1;
    int host_fd_ = -1;
    uint8_t pending_[kWireSize] = {};
    size_t pending_len_ = 0;
    std::string path_;
    dev_t socket_dev_ = 0;  // the socket file we made, so that we never remove another's
    ino_t socket_ino_ = 0;
    pid_t owner_ = -1;      // the process that may remove it (not a parent that detached)
};

}  // namespace kora
