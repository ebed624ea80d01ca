// SPDX-License-Identifier: MIT
#include "plotter_device.h"

#include <gtest/gtest.h>

#include "reader_support.h"

namespace kora::plotter {
namespace {

// Checks a simulated plotter from the serial side: bytes enter its buffer through receive, are
// worked off by drain or finish, and replies or pacing characters come out through take_output.
// Handshake commands take effect as they arrive, while drawing and queries wait until their bytes
// are drained. Free room in the buffer therefore decides when XOFF and XON are sent, so the order
// and size of the receive and drain calls are what the tests measure. take_output also empties
// what it returns, so each check sees just what came since the last one.
DeviceSetup setup(size_t buffer = 1024) {
    DeviceSetup s;
    s.buffer_size = buffer;
    return s;
}

// These 17 bytes stay in the buffer like plot data until drained, so the byte counts in the tests
// below start from them.
const std::string kHandshake16 = "\x1b.I16;;17:\x1b.N;19:";  // 17 bytes: block 16, XON 17, XOFF 19

TEST(PlotterDevice, PacesWithTheHandshakeThatEscIAndEscNSetUp) {
    PlotterDevice d(setup(64));
    d.receive(kHandshake16);
    EXPECT_EQ(d.take_output(), "");
    // 64 - 17 = 47 free; XOFF once fewer than 16 are free, that is at the 32nd byte.
    d.receive(std::string(31, 'x'));
    EXPECT_EQ(d.take_output(), "");
    // 48 bytes held leave exactly 16 free, which is still enough; this one leaves 15.
    d.receive("x");
    EXPECT_EQ(d.take_output(), "\x13");
    d.receive(std::string(10, 'x'));
    EXPECT_EQ(d.take_output(), "") << "one XOFF per pause";
    // 5 free; XON once 16 are free again.
    d.drain(10);
    EXPECT_EQ(d.take_output(), "");
    d.drain(1);
    EXPECT_EQ(d.take_output(), "\x11");
    // The first of these takes the free room from 16 back to 15, so the pause starts at once and
    // the other ten come after it.
    d.receive(std::string(11, 'x'));
    EXPECT_EQ(d.take_output(), "\x13") << "the next pause";
    EXPECT_EQ(d.stats().xoff, 2u);
    EXPECT_EQ(d.stats().xon, 1u);
    EXPECT_EQ(d.stats().lost, 0u);
    EXPECT_EQ(d.stats().received, 17u + 31 + 1 + 10 + 11);
}

// The figure that tells a sender that stops at XOFF from one whose bytes keep coming.
TEST(PlotterDevice, CountsTheLongestRunOfBytesAfterAnXoff) {
    PlotterDevice d(setup(64));
    d.receive(kHandshake16);
    d.receive(std::string(32, 'x'));  // XOFF at the last of these
    EXPECT_EQ(d.stats().after_xoff, 0u) << "the byte that brought the XOFF came before it";
    d.receive(std::string(3, 'x'));
    // 52 held become 32, so the free room passes 16 and the first run ends at 3 bytes.
    d.drain(20);  // XON
    d.receive(std::string(20, 'x'));  // 32 free: the 17th brings the XOFF, 3 follow
    // A run goes on across receive calls: 3 from the call before and 2 here make 5.
    d.receive(std::string(2, 'x'));
    EXPECT_EQ(d.stats().xoff, 2u);
    EXPECT_EQ(d.stats().after_xoff, 5u) << "the longer of the two pauses, not their sum";
    // Asks for more than the 54 bytes held, which simply empties the buffer.
    d.drain(64);
    d.receive(std::string(9, 'x'));
    EXPECT_EQ(d.stats().after_xoff, 5u) << "bytes after an XON do not count";
}

// No case drains, so the settings must be read from the incoming bytes themselves. In the split
// case the number 21 is cut between its digits, so the parser has to keep a half-read number from
// one receive to the next.
TEST(PlotterDevice, HandshakeParameters) {
    struct Case {
        const char* name;
        size_t buffer;
        std::vector<std::string> pieces;
        Handshake expected;
    };
    const Case cases[] = {
        {"none yet: no pacing", 1024, {}, {80, 0, 0, 0}},
        {"the driver's set-up", 1024, {"\x1b.I81;;17:\x1b.N;19:"}, {81, 0, 17, 19}},
        {"empty parameters take the defaults", 1024, {"\x1b.I;;17:\x1b.N;19:"}, {80, 0, 17, 19}},
        {"enquiry character and other XON/XOFF", 1024, {"\x1b.I40;5;6:\x1b.N10;7:"}, {40, 5, 6, 7}},
        {"split across reads", 1024, {"\x1b", ".N", ";2", "1:"}, {80, 0, 0, 21}},
        {"a block larger than the buffer is the buffer", 50, {"\x1b.I81;;17:"}, {50, 0, 17, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotterDevice d(setup(c.buffer));
        for (const std::string& p : c.pieces) d.receive(p);
        EXPECT_EQ(d.handshake().block_size, c.expected.block_size);
        EXPECT_EQ(d.handshake().enquiry, c.expected.enquiry);
        EXPECT_EQ(d.handshake().xon, c.expected.xon);
        EXPECT_EQ(d.handshake().xoff, c.expected.xoff);
    }
}

TEST(PlotterDevice, BlockAsLargeAsTheBufferStillLetsTheSenderOn) {
    PlotterDevice d(setup(50));
    d.receive("\x1b.I81;;21:\x1b.N;22:");
    // XOFF goes out as soon as the set-up is complete, because its own 17 bytes leave 33 free and
    // the block is 50.
    EXPECT_EQ(d.take_output(), "\x16");
    // Only an empty buffer has 50 bytes free. With the block left at 81 that room could never be
    // reached and the sender would wait for ever.
    d.drain(d.buffered());
    EXPECT_EQ(d.take_output(), "\x15");
}

TEST(PlotterDevice, FullBufferLosesAndCounts) {
    PlotterDevice d(setup(6));
    // The first six bytes, "PU0,0;", fill the buffer, and the seven of "PD10,0;" are dropped but
    // still count as received.
    d.receive("PU0,0;PD10,0;");
    EXPECT_EQ(d.stats().received, 13u);
    EXPECT_EQ(d.stats().lost, 7u);
    EXPECT_EQ(d.take_output(), "") << "no handshake set up: nothing to pace with";
    d.finish();
    EXPECT_TRUE(all_segments(d.reader()).empty()) << "lost bytes never reach the pen";
}

TEST(PlotterDevice, DrawsWhatItWorksOff) {
    PlotterDevice d(setup());
    d.receive("IN;SP2;PU0,0;PD10,0;PD10,10");
    d.drain(20);  // up to the ";" that completes PD10,0
    EXPECT_EQ(all_segments(d.reader()), std::vector<Segment>{seg(0, 0, 10, 0, 2)});
    // The last PD has no terminator, so it is drawn only when finish ends the input.
    d.finish();
    EXPECT_EQ(all_segments(d.reader()), (std::vector<Segment>{seg(0, 0, 10, 0, 2), seg(10, 0, 10, 10, 2)}));
}

// A given answer goes out byte for byte with no carriage return added. A silent device does not
// count the query either.
TEST(PlotterDevice, AnswersTheHardClipQueryWhenItComesToIt) {
    struct Case {
        const char* name;
        DeviceSetup setup;
        std::string answer;
        uint64_t queries;
    };
    const Case cases[] = {
        {"default limits", setup(), "-23784,-17685,23784,17685\r", 1},
        {"--clip", [] { auto s = setup(); s.clip = {0, 0, 900, 700}; return s; }(), "0,0,900,700\r", 1},
        {"--answer as given", [] { auto s = setup(); s.answer = "1,2\r3"; return s; }(), "1,2\r3", 1},
        {"--silent", [] { auto s = setup(); s.silent = true; return s; }(), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotterDevice d(c.setup);
        d.receive("IN;SC;VS;OH;");
        EXPECT_EQ(d.take_output(), "") << "still in the buffer";
        d.drain(d.buffered());
        EXPECT_EQ(d.take_output(), c.answer);
        EXPECT_EQ(d.stats().queries, c.queries);
    }
}

TEST(PlotterDevice, SilentSendsNothingAtAll) {
    DeviceSetup s = setup(32);
    s.silent = true;
    s.xoff_after = 5;
    PlotterDevice d(s);
    // 60 bytes meet room for 32. Silence stops the replies and the pacing, not the counting of
    // lost bytes.
    d.receive(kHandshake16 + std::string(40, 'x') + "OH;");
    d.finish();
    EXPECT_EQ(d.take_output(), "");
    EXPECT_EQ(d.stats().xoff, 0u);
    EXPECT_EQ(d.stats().lost, 17u + 40 + 3 - 32);
}

TEST(PlotterDevice, XoffAfterNeverSendsXon) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "with a handshake" : "without a handshake");
        DeviceSetup s = setup(64);
        // The count includes the handshake: 17 bytes and "abc" make 20, so "d" is the 21st.
        // Without it "d" is the 4th.
        s.xoff_after = paced ? 21 : 4;
        PlotterDevice d(s);
        const std::string head = paced ? kHandshake16 + "abc" : "abc";
        d.receive(head);
        EXPECT_EQ(d.take_output(), "");
        d.receive("d");
        EXPECT_EQ(d.take_output(), "\x13");
        // Overfills the buffer and then empties it, which with a handshake alone would bring an
        // XON; here the first XOFF has to stay the last word.
        d.receive(std::string(50, 'x'));
        d.drain(d.buffered());
        d.receive("more");
        d.drain(d.buffered());
        EXPECT_EQ(d.take_output(), "");
        EXPECT_EQ(d.stats().xoff, 1u);
        EXPECT_EQ(d.stats().xon, 0u);
    }
    DeviceSetup s = setup();
    // Zero is a real threshold and not a way to turn this off: the XOFF is there before any byte
    // arrives.
    s.xoff_after = 0;
    PlotterDevice at_once(s);
    EXPECT_EQ(at_once.take_output(), "\x13");
}

// Escapes are read from left to right, so a doubled backslash yields one and the r after it stays
// a letter. An unknown escape or a lone backslash at the end is kept as it is.
TEST(PlotterDevice, UnescapeAnswer) {
    const std::pair<std::string, std::string> cases[] = {
        {"0,0,900,700\\r", "0,0,900,700\r"}, {"1,2\\r3", "1,2\r3"}, {"a\\nb", "a\nb"},
        {"\\\\r", "\\r"},  {"\\x", "\\x"},  {"end\\", "end\\"}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(unescape_answer(in), out);
    }
}

}  // namespace
}  // namespace kora::plotter
