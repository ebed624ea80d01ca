// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver_fixture.h"

namespace kora::test {
namespace {

using ConsoleTest = DriverTest;

// Covers the console layer on a scripted terminal: a test types keys into the fake, calls the key,
// line or number readers on the driver's state, then checks the value returned, the text echoed
// and the flags set. parse_number needs no fixture and is checked by a table.
TEST(NumberRule, ConvertsLikeTheDriver) {
    // The value keeps the low 16 bits, read as signed: 65535 gives -1, 65536 gives 0 and -32769
    // wraps to 32767. A sign must be followed directly by a digit, so "- 5" and "+-5" give 0.
    struct Case {
        const char* text;
        int16_t value;
    } cases[] = {
        {"", 0},          {"abc", 0},        {"  +42", 42},   {"\t-7 mm", -7},
        {"65535", -1},    {"65536", 0},      {"32768", -32768}, {"4294967297", 1},
        {"3xyz", 3},      {"- 5", 0},        {"+-5", 0},      {"0010", 10},
        {"-32769", 32767}, {"99999999999", static_cast<int16_t>(99999999999ULL % 4294967296ULL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number(c.text), c.value);
    }
}

TEST_F(ConsoleTest, PutTextWritesBytesAsStored) {
    put_text(st, "\n\rX");
    put_char(st, 0xFF);
    EXPECT_EQ(fake.take_console(), std::string("\n\rX\xFF"));
}

TEST_F(ConsoleTest, GetKeyCtrlCStopsThePlotAndShowsCaret) {
    fake.type("\x03");
    // Ctrl-C comes back as 0, not 3, and sets both stop flags; read_key, tested below, returns the
    // plain 3 and sets no cancel.
    EXPECT_EQ(get_key(st), 0);
    EXPECT_EQ(fake.take_console(), "^C");
    EXPECT_EQ(st.output_stopped, 1);
    EXPECT_EQ(st.functions_canceled, 1);
}

TEST_F(ConsoleTest, GetKeyEchoesAndReturnsSignedCodes) {
    fake.type("\r\x1b\xC8");
    EXPECT_EQ(get_key(st), 13);
    EXPECT_EQ(get_key(st), 27);
    // Codes above 0x7F come back negative: 0xC8 is -56. A caller comparing with 200 would never
    // match.
    EXPECT_EQ(get_key(st), static_cast<int8_t>(0xC8));
    EXPECT_EQ(fake.take_console(), "\r\x1b\xC8");
    EXPECT_EQ(fake.echoes, "\r\x1b\xC8");  // through the echo, which a terminal shows in carets
    EXPECT_EQ(st.output_stopped, 0);
}

TEST_F(ConsoleTest, ReadKeyTakesCtrlCAsThreeWithoutFlags) {
    fake.type("\x03");
    EXPECT_EQ(read_key(st), 3);
    EXPECT_EQ(st.functions_canceled, 0);
    EXPECT_EQ(fake.take_console(), "");
}

TEST_F(ConsoleTest, EndOfInputAnswersAsEscAndIsKnown) {
    // Nothing is typed, so the input is at its end at once. Answering as ESC lets a prompt finish
    // instead of waiting for a key that can't come.
    EXPECT_EQ(read_key(st), KEY_ESC);
    EXPECT_EQ(get_key(st), KEY_ESC);
    EXPECT_TRUE(console_ended(st));
    EXPECT_EQ(key_pressed(st), 0);
}

TEST_F(ConsoleTest, ReadLineKeepsBufferAtEndOfInput) {
    std::strcpy(st.cmd, "12");
    EXPECT_EQ(read_number(st), 12);  // nothing typed: what cmd held
    EXPECT_TRUE(console_ended(st));
}

TEST_F(ConsoleTest, ReadLineKeepsFirst79Characters) {
    // 79 characters and the terminator make 80 bytes; the other 21 must be read and dropped, or
    // read_number would get them instead of the 7.
    fake.type(std::string(100, 'a') + "\n7\n");
    read_line(st, st.cmd);
    EXPECT_EQ(std::string(st.cmd), std::string(79, 'a'));
    EXPECT_EQ(read_number(st), 7);  // the rest of the long line was consumed with it
}

TEST_F(ConsoleTest, InputLineHonoursTheMaximumAndCountsTyped) {
    // The first byte holds the maximum with the terminator counted, so 63 allows 62 characters.
    // The second byte receives the count and the text starts at the third.
    char buf[70] = {63};
    fake.type(std::string(70, 'x') + "\n");
    char* text = input_line(st, buf);
    EXPECT_EQ(text, buf + 2);
    EXPECT_EQ(std::string(text), std::string(62, 'x'));
    EXPECT_EQ(static_cast<uint8_t>(buf[1]), 62);
}

TEST_F(ConsoleTest, KeyPressedDoesNotTake) {
    fake.type("k");
    EXPECT_NE(key_pressed(st), 0);
    EXPECT_EQ(read_key(st), 'k');
    EXPECT_EQ(key_pressed(st), 0);
}

}  // namespace
}  // namespace kora::test
