// SPDX-License-Identifier: MIT
#include "telnet.h"

namespace kora::telnet {

namespace {

// Speaks the client side of telnet for a serial server: it builds the opening offers and settings,
// doubles IAC bytes in outgoing data, and splits what arrives into plain data and answers to send
// back. The option tables filled by opening() are what negotiate() compares the peer's verbs with,
// so opening() belongs before the first receive(). Output is appended to the caller's strings;
// nothing is sent from here.
void command(std::string& out, uint8_t verb, uint8_t opt) {
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(opt));
}

void com_port_request(std::string& out, uint8_t cmd, const uint8_t* value, size_t n) {
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SB));
    out.push_back(static_cast<char>(kOptComPort));
    out.push_back(static_cast<char>(cmd));
    escape(value, n, out);
    // The value went through escape(), so a 255 in it is doubled and cannot pass for this closing
    // IAC.
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SE));
}

}  // namespace

void escape(const uint8_t* data, size_t n, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(data[i]));
        if (data[i] == IAC) out.push_back(static_cast<char>(IAC));
    }
}

Session::Session(bool com_port) : com_port_(com_port) {}

// The com-port option is accepted only on this side, and only when the session was made for it; a
// server's own WILL for it gets DONT.
bool Session::accept_local(uint8_t opt) const {
    return opt == kOptBinary || opt == kOptSuppressGoAhead || (com_port_ && opt == kOptComPort);
}

bool Session::accept_remote(uint8_t opt) const { return opt == kOptBinary || opt == kOptSuppressGoAhead; }

std::string Session::opening() {
    std::string out;
    // Binary both ways: a CR from the plotter must not come with a NUL after it.
    for (uint8_t opt : {kOptBinary, kOptSuppressGoAhead}) {
        command(out, WILL, opt);
        // Set before the peer agrees: its DO then finds the option on and gets no answer, while a
        // DONT turns it off and is answered with WONT.
        local_[opt] = true;
        command(out, DO, opt);
        remote_[opt] = true;
    }
    // The settings follow the offer at once, without waiting for the server's DO.
    if (com_port_) {
        command(out, WILL, kOptComPort);
        local_[kOptComPort] = true;
        const uint8_t baud[4] = {0, 0, 0x25, 0x80};  // 9600, network byte order
        const uint8_t seven = 7, even = kParityEven, one = 1, no_flow = kControlNoFlow;
        com_port_request(out, kSetBaudRate, baud, sizeof baud);
        com_port_request(out, kSetDataSize, &seven, 1);
        com_port_request(out, kSetParity, &even, 1);
        com_port_request(out, kSetStopSize, &one, 1);
        com_port_request(out, kSetControl, &no_flow, 1);
    }
    return out;
}

// Answers only what changes a state, so that two sides that agree do not echo each other for
// ever (RFC 854's rule against negotiation loops).
void Session::negotiate(uint8_t verb, uint8_t opt, std::string& reply) {
    switch (verb) {
    case DO:
        // A refusal leaves the table alone, so a repeated DO for such an option gets WONT again.
        if (!accept_local(opt)) {
            command(reply, WONT, opt);
        } else if (!local_[opt]) {
            local_[opt] = true;
            command(reply, WILL, opt);
        }
        break;
    case DONT:
        if (local_[opt]) {
            local_[opt] = false;
            command(reply, WONT, opt);
        }
        break;
    case WILL:
        if (!accept_remote(opt)) {
            command(reply, DONT, opt);
        } else if (!remote_[opt]) {
            remote_[opt] = true;
            command(reply, DO, opt);
        }
        break;
    case WONT:
        if (remote_[opt]) {
            remote_[opt] = false;
            command(reply, DONT, opt);
        }
        break;
    }
}

// The state and the pending verb outlive the call, so a sequence may be split between two reads.
// The bytes 65, 255, 255, 66 give the data 65, 255, 66, even when the first 255 ends one read.
void Session::receive(const uint8_t* in, size_t n, std::string& data, std::string& reply) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
        case State::Data:
            if (b == IAC) {
                state_ = State::Command;
            } else {
                data.push_back(static_cast<char>(b));
            }
            break;
        case State::Command:
            if (b == IAC) {
                data.push_back(static_cast<char>(IAC));
                state_ = State::Data;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == SB) {
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // NOP, GA, break and the like carry nothing for us
            }
            break;
        case State::Option:
            negotiate(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            // The server's answers to the settings and its line-state notices: not needed.
            if (b == IAC) state_ = State::SubCommand;
            break;
        case State::SubCommand:
            // Only IAC SE ends the block. A doubled IAC inside it returns to Sub, so in IAC IAC SE
            // the SE is still skipped as content.
            state_ = b == SE ? State::Data : State::Sub;
            break;
        }
    }
}

}  // namespace kora::telnet
