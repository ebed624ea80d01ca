// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "driver/install.h"
#include "driver_fixture.h"

namespace kora::test {
namespace {

// Checks show_help, which prints kora.hlp with its line ends turned into LF CR and pauses after
// every 22 lines until a key is read. The page helper puts a file and keys on the fake machine and
// runs the pager; the tests then compare the console, the keys left over and the open files. Rows
// and rounds share one fixture, so reset() has to come before each new run.
const std::string kMore = "\n\r-- More --";

// Both ends are included. The same call builds the file with CR LF or LF and the expected screen
// with LF CR.
std::string numbered_lines(int from, int to, const char* eol) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + eol;
    return s;
}

class HelpPagerTest : public DriverTest {
protected:
    bool page(const std::string& file, const std::string& keys = "") {
        fake.files["kora.hlp"] = file;
        // With no keys the console counts as ended, and a pause then returns without an echo.
        fake.type(keys);
        return show_help(st);
    }
};

TEST_F(HelpPagerTest, PagesTwentyTwoLinesAtATime) {
    struct Case {
        const char* what;
        // The Ctrl-Z row splits its literal after \x1A because the letter c that follows would
        // otherwise be read as another hex digit.
        std::string file;
        std::string keys;
        // The pause depends on the count of lines alone: exactly 22 lines still end at a prompt,
        // and 50 lines pause after 22 and 44, leaving six without one.
        std::string shown;
    } cases[] = {
        {"CR LF lines", "a\r\nb\r\n", "", "\n\ra\n\rb\n\r"},
        {"LF lines, last one open", "a\nb", "", "\n\ra\n\rb"},
        {"Ctrl-Z ends the text", "a\r\nb\x1A" "c\r\nd\r\n", "", "\n\ra\n\rb"},
        {"lone CR kept", "a\rb\r\n\r", "", "\n\ra\rb\n\r\r"},
        {"CR before Ctrl-Z kept", "a\r\x1A\r\n", "", "\n\ra\r"},
        {"empty file", "", "", "\n\r"},
        {"exactly 22 lines end at the prompt", numbered_lines(1, 22, "\r\n"), "k",
         "\n\r" + numbered_lines(1, 22, "\n\r") + kMore + "k"},
        {"50 lines pause after 22 and 44", numbered_lines(1, 50, "\r\n"), "xy",
         "\n\r" + numbered_lines(1, 22, "\n\r") + kMore + "x" + numbered_lines(23, 44, "\n\r") +
             kMore + "y" + numbered_lines(45, 50, "\n\r")},
        {"Ctrl-C at the prompt shows ^C and goes on", numbered_lines(1, 23, "\n"), "\x03",
         "\n\r" + numbered_lines(1, 22, "\n\r") + kMore + "^C" + "line 23\n\r"},
        {"end of console input does not stop the text", numbered_lines(1, 45, "\n"), "",
         "\n\r" + numbered_lines(1, 22, "\n\r") + kMore + numbered_lines(23, 44, "\n\r") + kMore +
             "line 45\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        EXPECT_TRUE(page(c.file, c.keys));
        EXPECT_EQ(fake.take_console(), c.shown);
        EXPECT_EQ(fake.console_in, "") << "every pause takes exactly one key";
        EXPECT_EQ(fake.open_count(), 0);
    }
}

TEST_F(HelpPagerTest, CrLfFoldsWhereverTheFileIsCut) {
    // Shifting 7-byte lines by 0 to 6 bytes puts a CR LF pair across every possible boundary of
    // the reads that the pager makes; a pair split by a read must still fold to one newline.
    for (int shift = 0; shift < 7; ++shift) {
        SCOPED_TRACE(shift);
        reset();
        std::string file(static_cast<size_t>(shift), 'y');
        for (int i = 0; i < 1200; ++i) file += "abcde\r\n";
        ASSERT_TRUE(page(file, std::string(1200 / 22, 'k')));
        std::string out = fake.take_console();
        // Folded, every CR shown is the one that follows a newline; a pair cut apart by a read
        // would show its own CR after the text.
        size_t newlines = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            newlines += out[i] == '\n';
            if (out[i] == '\r') {
                // The first test keeps a CR at the very start from reading before the text.
                ASSERT_TRUE(i > 0 && out[i - 1] == '\n') << "at " << i;
            }
        }
        // 1 + 1200 + 54 = 1255; the echoed keys add no newline.
        EXPECT_EQ(newlines, 1u + 1200u + 1200u / 22u);  // opening, lines, pauses
    }
}

TEST_F(HelpPagerTest, MissingOrUnreadableFileIsReported) {
    EXPECT_FALSE(show_help(st));
    EXPECT_EQ(fake.take_console(),
              "\n\rKORA.HLP' not in current directory! Exiting. \n\rDriver not initalized.");

    // From here the file can be opened but not read, which has its own message and must still
    // close the file.
    fake.fail_reads = true;
    EXPECT_FALSE(page("a\r\n"));
    std::string out = fake.take_console();
    EXPECT_NE(out.find("Can't read kora.hlp"), std::string::npos) << out;
    EXPECT_EQ(fake.open_count(), 0);
}

TEST_F(HelpPagerTest, InstalledTextShownWhenTheCurrentDirectoryHasNone) {
    const std::string installed = std::string(FakePlatform::kDataDir) + "kora.hlp";
    fake.files[installed] = "installed\r\n";
    EXPECT_TRUE(show_help(st));
    EXPECT_EQ(fake.take_console(), "\n\rinstalled\n\r");

    reset();
    // Put back because reset() starts from an empty machine; both files must exist for the order
    // to matter.
    fake.files[installed] = "installed\r\n";
    fake.files["kora.hlp"] = "local\r\n";
    EXPECT_TRUE(show_help(st));
    EXPECT_EQ(fake.take_console(), "\n\rlocal\n\r") << "the current directory's comes first";
    EXPECT_EQ(fake.open_count(), 0);
}

}  // namespace
}  // namespace kora::test
