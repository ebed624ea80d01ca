// SPDX-License-Identifier: MIT
#include "hpgl/command_text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "driver_fixture.h"

namespace kora::test {
namespace {

using CommandTextTest = DriverTest;

// Each value goes through both writers, which see the same 16 bits: 40000 is written as 40000
// unsigned and as 40000 - 65536 = -25536 signed. The value -32768 matters because its magnitude
// does not fit a signed 16-bit number.
TEST_F(CommandTextTest, NumbersAreWrittenAsPlainDecimals) {
    struct Case {
        int32_t value;
        const char* as_int;   // the value's low 16 bits read as signed
        const char* as_uint;  // read as unsigned
    };
    const Case cases[] = {
        {0, "0", "0"},
        {1, "1", "1"},
        {-1, "-1", "65535"},
        {10, "10", "10"},
        {100, "100", "100"},
        {32767, "32767", "32767"},
        {-32768, "-32768", "32768"},
        {-32767, "-32767", "32769"},
        {40000, "-25536", "40000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The prefix shows that the digits are appended after existing text and do not replace it.
        start_cmd(st, "PA");
        append_int(st, static_cast<int16_t>(c.value));
        EXPECT_STREQ(st.cmd, (std::string("PA") + c.as_int).c_str());
        start_cmd(st, "PA");
        append_uint(st, static_cast<uint16_t>(c.value));
        EXPECT_STREQ(st.cmd, (std::string("PA") + c.as_uint).c_str());
    }
}

TEST_F(CommandTextTest, StartReplacesWhatAnotherUserLeftInTheBuffer) {
    // The leftover is longer than the new command, so a missing terminator after any append would
    // let its tail show through in the comparison.
    std::strcpy(st.cmd, "0.5,0.5;leftover answer");
    start_cmd(st, "SP");
    append_int(st, 3);
    append_comma(st);
    append_uint(st, 65535);
    append_semicolon(st);
    EXPECT_STREQ(st.cmd, "SP3,65535;");

    // The longest text the generators build still fits.
    start_cmd(st, "PA");
    append_int(st, -32768);
    append_comma(st);
    append_int(st, -32768);
    EXPECT_STREQ(st.cmd, "PA-32768,-32768");
}

TEST_F(CommandTextTest, AppendsPastTheBufferAreCutNotWrittenBeyondIt) {
    // The text has to be longer than the buffer, so that the first call already fills it to the
    // last usable character.
    const std::string long_text(200, 'x');
    start_cmd(st, long_text.c_str());
    EXPECT_EQ(std::strlen(st.cmd), static_cast<size_t>(kCmdSize - 1));
    // With the buffer full, both a number and a text must add nothing. The final comparison with
    // all x's also shows that no earlier character was overwritten to make room.
    append_int(st, -32768);
    append_text(st, long_text.c_str());
    EXPECT_EQ(std::strlen(st.cmd), static_cast<size_t>(kCmdSize - 1));
    EXPECT_EQ(st.cmd[kCmdSize - 1], '\0');
    EXPECT_EQ(std::string(st.cmd), std::string(kCmdSize - 1, 'x'));
}

}  // namespace
}  // namespace kora::test
