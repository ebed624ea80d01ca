// SPDX-License-Identifier: MIT
// Request scripts: every request kind, numbers at the ends of their range, and bad lines named
// by their number and fault.
#include <gtest/gtest.h>

#include "script.h"

namespace kora::host {
namespace {

// Runs parse_script and parse_word on short texts and compares the words, line numbers and
// messages that come back. words_of strips each parsed request to its four words, so that a whole
// script is compared in one EXPECT_EQ while the source lines are checked apart. A script is
// accepted or refused as a whole: the tests want either the full list of requests, or errors and
// an empty list. The table of bad scripts has one faulty line in each, and a longer script with
// three covers their order.
struct Words {
    uint16_t code, x, y, spare;
};

std::vector<Words> words_of(const std::vector<ScriptRequest>& rs) {
    std::vector<Words> w;
    for (const auto& r : rs) w.push_back({r.request.code, r.request.x, r.request.y, r.request.spare});
    return w;
}

// The == of std::vector finds this through the namespace of Words, so the two have to stay
// together.
bool operator==(const Words& a, const Words& b) {
    return a.code == b.code && a.x == b.x && a.y == b.y && a.spare == b.spare;
}

TEST(Script, EveryRequestKindAndItsWords) {
    const char* text =
        "# a plot\n"
        "begin\n"
        "\n"
        "  move 100 -200   # a comment after a request\n"
        "draw 0x7fff 65535\n"
        "pen 3\tspeed 4\n"  // not two requests on one line: checked below as an error instead
        ;
    std::vector<ScriptRequest> out;
    std::vector<ScriptError> errs;
    EXPECT_FALSE(parse_script(text, out, errs));
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].line, 6);
    EXPECT_TRUE(out.empty());

    const char* good =
        "# a plot\n"
        "begin\n"
        "\n"
        "  move 100 -200   # a comment after a request\n"
        "draw 0x7fff 65535\r\n"
        "pen 3\n"
        "speed 0X1f\n"
        "linetype -1\n"
        "up\n"
        "abort\n"
        "end\n"
        "req 10\n"
        "req 0xffff 1 2 3\n"
        "req -32768 0 0";
    ASSERT_TRUE(parse_script(good, out, errs)) << errs[0].line << ": " << errs[0].what;
    // A negative number becomes its 16-bit two's complement: -200 is 65536 - 200 = 0xFF38, and -1
    // gives the same word as 65535. Numbers left out are 0, and the first number of req is the
    // request code itself.
    const std::vector<Words> want = {
        {1, 0, 0, 0},      {3, 100, 0xFF38, 0}, {4, 0x7FFF, 0xFFFF, 0}, {5, 3, 0, 0},
        {6, 31, 0, 0},     {7, 0xFFFF, 0, 0},   {8, 0, 0, 0},           {9, 0, 0, 0},
        {2, 0, 0, 0},      {10, 0, 0, 0},       {0xFFFF, 1, 2, 3},      {0x8000, 0, 0, 0},
    };
    EXPECT_EQ(words_of(out), want);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[0].line, 2);
    EXPECT_EQ(out[1].line, 4);
    // The last line has no newline and must still be read.
    EXPECT_EQ(out[11].line, 14);
}

TEST(Script, BadLinesAreNamedAndNothingIsKept) {
    struct Case {
        const char* text;
        int line;
        const char* what;  // a piece of the message
    };
    // 65536, also written 0x10000, and -32769 lie one past the ends of the range. Twenty nines are
    // more than 64 bits hold and must be refused, not wrapped round into the range.
    const Case cases[] = {
        {"begin\nmvoe 1 2\n", 2, "unknown request 'mvoe'"},
        {"move 1\n", 1, "move takes 2 numbers (move X Y), not 1"},
        {"begin\n\n# x\nmove 1 2 3\n", 4, "not 3"},
        {"up 1\n", 1, "up takes 0 numbers"},
        {"req\n", 1, "req takes 1 to 4 numbers (req AX [BX [CX [DX]]]), not 0"},
        {"req 1 2 3 4 5\n", 1, "not 5"},
        {"pen 65536\n", 1, "not a number from -32768 to 65535: '65536'"},
        {"pen -32769\n", 1, "'-32769'"},
        {"pen 0x10000\n", 1, "'0x10000'"},
        {"pen 1.5\n", 1, "'1.5'"},
        {"pen 0x\n", 1, "'0x'"},
        {"pen -\n", 1, "'-'"},
        {"pen 99999999999999999999\n", 1, "'99999999999999999999'"},
        {"Bgein\n", 1, "unknown request 'Bgein'"},
        {"begin\nend\nbegin 0\n", 3, "begin takes 0 numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ScriptRequest> out;
        std::vector<ScriptError> errs;
        EXPECT_FALSE(parse_script(c.text, out, errs));
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].line, c.line);
        EXPECT_NE(errs[0].what.find(c.what), std::string::npos) << errs[0].what;
        EXPECT_TRUE(out.empty());
    }
}

TEST(Script, EveryBadLineIsNamedInOrder) {
    const char* text =
        "begin\n"
        "mvoe 1 2\n"
        "draw 1 2\n"
        "pen 1 2\n"
        "# fine\n"
        "speed x\n"
        "end\n";
    std::vector<ScriptRequest> out;
    std::vector<ScriptError> errs;
    EXPECT_FALSE(parse_script(text, out, errs));
    ASSERT_EQ(errs.size(), 3u);
    EXPECT_EQ(errs[0].line, 2);
    EXPECT_EQ(errs[1].line, 4);
    EXPECT_EQ(errs[2].line, 6);
    EXPECT_NE(errs[2].what.find("'x'"), std::string::npos) << errs[2].what;
    EXPECT_TRUE(out.empty());  // nothing of a faulty script is kept for sending
}

TEST(Script, RequestWordsInAnyCase) {
    std::vector<ScriptRequest> out;
    std::vector<ScriptError> errs;
    ASSERT_TRUE(parse_script("BEGIN\nMove 1 2\ndRaW 3 4\nLineType 2\nREQ 10\nEnd\n", out, errs));
    const std::vector<Words> want = {{1, 0, 0, 0}, {3, 1, 2, 0}, {4, 3, 4, 0},
                                     {7, 2, 0, 0}, {10, 0, 0, 0}, {2, 0, 0, 0}};
    EXPECT_EQ(words_of(out), want);
}

TEST(Script, WordRange) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t word;
    };
    const Case cases[] = {
        {"0", true, 0},          {"65535", true, 0xFFFF}, {"-1", true, 0xFFFF},
        {"-32768", true, 0x8000}, {"32767", true, 0x7FFF}, {"0xFFFF", true, 0xFFFF},
        {"-0x8000", true, 0x8000}, {"+7", true, 7},       {"0x0a", true, 10},
        {"65536", false, 0},     {"-32769", false, 0},    {"", false, 0},
        {"0xg", false, 0},       {"12a", false, 0},       {"--1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A starting value that no case expects shows up a parse_word that returns true without
        // storing the word. After a refusal w is not looked at.
        uint16_t w = 0xABCD;
        EXPECT_EQ(parse_word(c.text, w), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.word);
        }
    }
}

}  // namespace
}  // namespace kora::host
