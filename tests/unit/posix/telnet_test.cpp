// SPDX-License-Identifier: MIT
#include "telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace kora::telnet {
namespace {

// Each value is narrowed to a char by itself, so 255 becomes the byte 0xFF, and a 0 stays in the
// string as an ordinary byte instead of ending it.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

std::string escaped(const std::string& in) {
    std::string out;
    escape(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
    return out;
}

TEST(Telnet, EscapeDoublesIacOnly) {
    EXPECT_EQ(escaped("PA1,2;"), "PA1,2;");
    // Three of the five input bytes are 255 and each is sent twice, so eight bytes come out.
    EXPECT_EQ(escaped(bytes({'a', 255, 'b', 255, 255})), bytes({'a', 255, 255, 'b', 255, 255, 255, 255}));
    // The neighbours of 255, a zero byte and a carriage return pass through unchanged.
    EXPECT_EQ(escaped(bytes({254, 253, 0, 13})), bytes({254, 253, 0, 13}));
}

// One server stream, cut at every point: data and answers come out the same.
struct ReceiveCase {
    const char* what;
    bool com_port;
    std::string in;
    std::string data;
    std::string reply;
};

TEST(Telnet, ReceiveTakesDataOutAndAnswersNegotiation) {
    const ReceiveCase cases[] = {
        {"plain data", true, "-23784,-17685,23784,17685\r", "-23784,-17685,23784,17685\r", ""},
        {"IAC IAC is one data byte", false, bytes({'x', 255, 255, 'y'}), bytes({'x', 255, 'y'}), ""},
        {"offers we made are not answered again", true,
         bytes({255, DO, kOptBinary, 255, WILL, kOptBinary, 255, DO, kOptComPort, 255, WILL, kOptSuppressGoAhead}), "",
         ""},
        {"the com-port option refused on a raw telnet session", false, bytes({255, DO, kOptComPort}), "",
         bytes({255, WONT, kOptComPort})},
        {"echo and linemode refused", true, bytes({255, WILL, 1, 255, DO, 34}), "",
         bytes({255, DONT, 1, 255, WONT, 34})},
        {"a withdrawn option is confirmed once", true,
         bytes({255, DONT, kOptBinary, 255, DONT, kOptBinary, 255, WONT, kOptSuppressGoAhead, 255, WONT,
                kOptSuppressGoAhead}),
         "", bytes({255, WONT, kOptBinary, 255, DONT, kOptSuppressGoAhead})},
        {"a refusal of something never on needs no answer", true, bytes({255, WONT, 1, 255, DONT, 24}), "", ""},
        {"subnegotiation skipped, IAC IAC and all", true,
         bytes({'a', 255, SB, kOptComPort, 101, 0, 0, 255, 255, 0x80, 255, SE, 'b'}), "ab", ""},
        {"NOP and GA skipped", true, bytes({'a', 255, 241, 'b', 255, 249, 'c'}), "abc", ""},
    };
    for (const ReceiveCase& c : cases) {
        // The cut runs from 0 to the full length inclusive, so one of the two calls may get no
        // bytes at all. A three-byte command is split after 255 and again after the verb, which
        // passes only if the session keeps its parsing state between calls.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(cut));
            // Each cut gets a fresh session, because negotiation changes what a session answers
            // later.
            Session s(c.com_port);
            s.opening();
            std::string data, reply;
            const auto* p = reinterpret_cast<const uint8_t*>(c.in.data());
            s.receive(p, cut, data, reply);
            // The same two strings go to both calls and are compared with the whole expected
            // output, so the second call must append to them.
            s.receive(p + cut, c.in.size() - cut, data, reply);
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(reply, c.reply);
        }
    }
}

TEST(Telnet, OpeningSetsTheServersLineTo9600SevenEvenOne) {
    Session s(true);
    const std::string open = s.opening();
    // The baud rate is four bytes, high byte first: 0x2580 is 9600.
    const std::string settings[] = {
        bytes({255, SB, kOptComPort, kSetBaudRate, 0, 0, 0x25, 0x80, 255, SE}),
        bytes({255, SB, kOptComPort, kSetDataSize, 7, 255, SE}),
        bytes({255, SB, kOptComPort, kSetParity, kParityEven, 255, SE}),
        bytes({255, SB, kOptComPort, kSetStopSize, 1, 255, SE}),
        bytes({255, SB, kOptComPort, kSetControl, kControlNoFlow, 255, SE}),
    };
    size_t at = open.find(bytes({255, WILL, kOptComPort}));
    ASSERT_NE(at, std::string::npos);
    for (const std::string& setting : settings) {
        // Each search starts where the last setting was found, which is what checks the order. A
        // missing setting makes the searches after it fail too.
        const size_t next = open.find(setting, at);
        EXPECT_NE(next, std::string::npos) << "in order, after the offer";
        at = next;
    }
    EXPECT_NE(open.find(bytes({255, DO, kOptBinary})), std::string::npos);

    Session raw(false);
    // The option byte must not occur anywhere in the raw opening, which is stricter than looking
    // for the offer sequence.
    EXPECT_EQ(raw.opening().find(static_cast<char>(kOptComPort)), std::string::npos);
    std::string data, reply;
    const std::string offer = bytes({255, DO, kOptComPort});
    // This is the session whose opening already offered the option, so the DO is an acceptance and
    // must not start another round of answers.
    s.receive(reinterpret_cast<const uint8_t*>(offer.data()), offer.size(), data, reply);
    EXPECT_EQ(reply, "") << "the server's DO answers our WILL";
}

}  // namespace
}  // namespace kora::telnet
