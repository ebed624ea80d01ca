// SPDX-License-Identifier: MIT
// The telnet side of a serial server (RFC 854) with the com-port option (RFC 2217): escaping
// of IAC in data, answers to option negotiation, and the requests that set the server's line
// up. Bytes only; the connection itself is the serial port's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kora::telnet {

constexpr uint8_t SE = 240;
constexpr uint8_t SB = 250;
constexpr uint8_t WILL = 251;
constexpr uint8_t WONT = 252;
constexpr uint8_t DO = 253;
constexpr uint8_t DONT = 254;
constexpr uint8_t IAC = 255;

constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptSuppressGoAhead = 3;
constexpr uint8_t kOptComPort = 44;

// Com-port option commands, client to server, and the values kora sets.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kParityEven = 3;
constexpr uint8_t kControlNoFlow = 1;

// Data bytes as they go on the connection: IAC doubled.
void escape(const uint8_t* data, size_t n, std::string& out);

class Session {
public:
    // `com_port`: ask for RFC 2217 and set the server's line to 9600 baud 7E1, no flow control.
    explicit Session(bool com_port);

    // What the client sends first: its offers, then the line settings.
    std::string opening();
    // Bytes from the server, in any pieces: data bytes to `data`, answers owed to `reply`.
    void receive(const uint8_t* in, size_t n, std::string& data, std::string& reply);

private:
    enum class State { Data, Command, Option, Sub, SubCommand };
    bool accept_local(uint8_t opt) const;   // WILL we do it
    bool accept_remote(uint8_t opt) const;  // DO we want the server to
    void negotiate(uint8_t verb, uint8_t opt, std::string& reply);

    bool com_port_;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool local_[256] = {};   // options we do
    bool remote_[256] = {};  // options the server does
};

}  // namespace kora::telnet
