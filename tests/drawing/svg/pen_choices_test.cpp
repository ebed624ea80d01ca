// SPDX-License-Identifier: MIT
// A printer's list of colour choices: separated by spaces or commas, rgb(...) kept whole, each
// checked against the plotter's pens, the first fault named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/svg/pen_choices.h"

namespace kora::drawing::svg {
namespace {

// Joins the choices in list order, so one string comparison checks their count, order, keys and
// pens together; an empty list gives an empty string.
std::string keys(const std::vector<PenChoice>& cs) {
    std::string out;
    for (const PenChoice& c : cs) out += "[" + c.key + "=" + std::to_string(c.pen) + "]";
    return out;
}

TEST(PenChoices, ListsAreReadWordByWordWithColoursWhole) {
    const struct {
        const char* text;
        const char* read;
    } cases[] = {
        {"", ""},
        {"red=2 #00f=3", "[red=2][#00f=3]"},
        {"  red=2,\t#00f=3 ", "[red=2][#00f=3]"},
        {"rgb(0, 0, 255)=6 black=1", "[rgb(0, 0, 255)=6][black=1]"},
        {"url(#g)=2", "[url(#g)=2]"},
    };
    for (const auto& c : cases) {
        std::vector<PenChoice> out;
        // An empty return value means the list was accepted. The 6 is the highest pen number
        // allowed.
        EXPECT_EQ(read_pen_choices(c.text, 6, "the 7475", out), "") << c.text;
        EXPECT_EQ(keys(out), c.read) << c.text;
    }
}

TEST(PenChoices, TheFirstFaultIsNamedAndNothingIsTaken) {
    // The sixth text has two faults, an unknown colour and then a pen beyond 6; only the first may
    // be reported.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"red=2 blue=7", "'blue=7': the 7475 has pens 1 to 6"},
        {"red=0", "'red=0' takes COLOR=N, a colour or a layer's label and a pen number"},
        {"red", "'red' takes COLOR=N, a colour or a layer's label and a pen number"},
        {"=2", "'=2' takes COLOR=N, a colour or a layer's label and a pen number"},
        {"red=2x", "'red=2x' takes COLOR=N, a colour or a layer's label and a pen number"},
        {"reddish=2 red=9", "'reddish=2': 'reddish' is not a colour"},
        {"rgb(0, 0=2", "'rgb(0, 0=2': 'rgb(0, 0' is not a colour"},
    };
    for (const auto& c : cases) {
        // The list starts with an entry of its own to show that a failed read leaves it as it was.
        // In 'red=2 blue=7' the first choice is good, yet it must not be added either.
        std::vector<PenChoice> out = {{"kept", 1}};
        EXPECT_EQ(read_pen_choices(c.text, 6, "the 7475", out), c.why) << c.text;
        EXPECT_EQ(keys(out), "[kept=1]") << c.text;
    }
}

}  // namespace
}  // namespace kora::drawing::svg
