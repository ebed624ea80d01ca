// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/install.h"
#include "driver_fixture.h"

namespace kora::test {
namespace {

// Runs install_driver on a fake machine and checks what it leaves behind: console text,
// DriverState fields, claimed vector, files and return value. The main test walks a table in which
// a Case pairs a command line with its expected text and a Want. The fixture's fake and st are
// shared by the rows, so fresh_machine has to come before install, and after_menu is read only
// once install has returned. The other tests cover the banner and menu, cancelling, a port that
// cannot be opened and a vector that is refused.
const std::string kInstalled = "\n\rDriver installed at interrupt vector 0x78h ";
const std::string kExit = "\n\rExiting. Driver not initalized.";
// Goes in with CR LF and must come out as kHelpShown: an opening LF CR, then the line ended by LF
// CR.
const std::string kHelpText = "Use kora.\r\n";
const std::string kHelpShown = "\n\rUse kora.\n\r";
// The platform's reason (how the letter is mapped) comes between the message and the exit.
std::string illegal_drive(char letter) {
    // The letter is given as it is printed: the argument "e" is reported as E, so its row passes
    // 'E', while '/' and the byte C4 come through unchanged.
    return "\n\rIllegal disk drive specified for temporary file storage! \n\r" +
           std::string(1, letter) + ": is not mapped" + kExit;
}
const std::string kBadVector = "\n\rNon-number was entered as vector\n\r";
const std::string kUnrecognized = "\n\rUnrecognized option(s) in command line." + kExit;
const std::string kBadPort = "\n\rOnly c1 (COM1:) or c2 (COM2:) accepted." + kExit;
const std::string kNoName = "\n\r Requires filename with -F option. " + kExit;
const std::string kLongName = "\n\rValue out of range.\n\rOnly 63 characters allowed for filename "
                              "with -F option." + kExit;
const std::string kMillimetres = "\nPlotter Units Set to Millimeters!";
const std::string kSelection = "\n\rEnter selection: ";

// Everything of the state that the command line decides.
struct Want {
    // The defaults describe a successful installation without arguments, so a row names only the
    // fields that its command line changes. A refused row has to set resident to false.
    uint16_t vector = 0x78;
    uint16_t com_port = 0;
    uint8_t file_option = 0;
    std::string file_name{};
    // Decided by the last argument that names a destination: "d" then "-Fplot.plt" leaves
    // plot.plt, the reverse order leaves D:$lp$.tmp, and file_name is plot.plt both times.
    std::string out_path{};
    uint16_t mm_units = 0;
    uint16_t longplot_min = 0;
    uint16_t longplot_max = 0;
    uint16_t no_clip_check = 0;
    uint8_t no_page_advance = 0;
    uint16_t ink_wait = 0;
    // Stays zero when an empty argument picks drive C, which then shows only in out_path; "d"
    // followed by "" takes it from 'D' back to zero.
    uint8_t temp_drive = 0;
    bool resident = true;
    // Listed in the order in which fake.files is walked, not that of the arguments: "d" then "A"
    // expects the file on A first. Naming a second drive does not remove the first one's file.
    std::vector<std::string> probes{};  // files left behind, each empty and private
};

struct Case {
    std::vector<std::string> args;
    std::string out;  // console text after the model has been chosen
    Want want{};
    // Keeps kora.hlp off the fake machine, so that asking for help fails and returns 1.
    bool help_missing = false;
    // Path that the fake refuses to open; empty when nothing is refused.
    std::string unopenable{};
    bool help_shown = false;  // exit 0 without going resident
};

class InstallTest : public DriverTest {
protected:
    // A machine as the program meets it: the state all zero, four drive letters.
    void fresh_machine(const std::string& menu_answer = "1\n") {
        fake = FakePlatform{};
        st = DriverState{};
        // Has to follow the reset of st, which wipes the pointer to the platform.
        st.sys = &fake;
        // Four drives make D the last valid letter: "d" installs, "e" is refused as not mapped.
        fake.drives = 4;
        fake.type(menu_answer);
    }

    // Each word in a block of its own exact size, as the system hands them over, so that a
    // read past a word's end shows under AddressSanitizer.
    int install(const std::vector<std::string>& args) {
        // Owns the copies for as long as install_driver runs; argv only borrows them. Growth of
        // this vector moves the owners, not the blocks, so the pointers already in argv stay
        // valid.
        std::vector<std::unique_ptr<char[]>> words;
        std::vector<const char*> argv{"kora"};
        for (const std::string& a : args) {
            // The extra byte holds the terminating null, so an empty argument still gets a block
            // of one byte.
            words.push_back(std::make_unique<char[]>(a.size() + 1));
            std::memcpy(words.back().get(), a.c_str(), a.size() + 1);
            argv.push_back(words.back().get());
        }
        argv.push_back(nullptr);
        // The closing null pointer is not counted: for {"d"} argv holds three entries and the
        // count passed is 2.
        return install_driver(st, static_cast<int>(argv.size()) - 1, argv.data());
    }

    // The console text that follows the first prompt of the model menu and its answer.
    std::string after_menu() const {
        const std::string& out = fake.console_out;
        size_t at = out.find(kSelection);
        // Without this test a missing prompt would go unnoticed: npos plus the 19 characters of
        // the prompt wraps round to 18, and the text from there on would be returned.
        return at == std::string::npos ? "<no menu>" : out.substr(at + kSelection.size());
    }
};

std::string name_of(size_t n) { return std::string(n, 'n'); }

TEST_F(InstallTest, CommandLineSetsStateAndSaysSo) {
    // The longest name accepted; the rows with 64 and 4000 characters must both be refused and
    // leave file_name empty.
    const std::string n63 = name_of(63);
    const std::string drive_d = "D:$lp$.tmp";
    // Arguments take effect from left to right, and what came before a refusal stays: "-N", "-X",
    // "-P" keeps no_clip_check at 1, stops at -X and never reports -P. Repeated options overwrite
    // each other, so "-C2", "-C1x" ends on com_port 0 after two messages. -I takes exactly two hex
    // digits and ignores what follows: "-I7A9" gives 0x7A, "-I7" is an error. A value has to be
    // joined to its option, hence "-C", "1" fails. Designated initializers must keep the order of
    // the fields in Case and Want.
    const Case cases[] = {
        {.args = {}, .out = kInstalled},
        {.args = {"-c2"}, .out = "\nInstalled using COM port 2\n\r" + kInstalled, .want = {.com_port = 1}},
        {.args = {"-C2", "-C1x"},
         .out = "\nInstalled using COM port 2\n\r\nInstalled using COM port 1\n\r" + kInstalled},
        {.args = {"-C3"}, .out = kBadPort, .want = {.resident = false}},
        {.args = {"-C"}, .out = kBadPort, .want = {.resident = false}},
        {.args = {"-C", "1"}, .out = kBadPort, .want = {.resident = false}},
        {.args = {"-Fd:\\Out.Plt"}, .out = "\n\rPlot to file: d:\\Out.Plt" + kInstalled,
         .want = {.file_option = 1, .file_name = "d:\\Out.Plt", .out_path = "d:\\Out.Plt"}},
        {.args = {"-F" + n63}, .out = "\n\rPlot to file: " + n63 + kInstalled,
         .want = {.file_option = 1, .file_name = n63, .out_path = n63}},
        {.args = {"-F" + name_of(64)}, .out = kLongName, .want = {.resident = false}},
        {.args = {"-F" + name_of(4000)}, .out = kLongName, .want = {.resident = false}},
        {.args = {"-F"}, .out = kNoName, .want = {.resident = false}},
        {.args = {"-F", "plot.plt"}, .out = kNoName, .want = {.resident = false}},
        {.args = {"-i7a"}, .out = "\n\rDriver installed at interrupt vector 0x7Ah ",
         .want = {.vector = 0x7A}},
        {.args = {"-I7A9"}, .out = "\n\rDriver installed at interrupt vector 0x7Ah ",
         .want = {.vector = 0x7A}},
        {.args = {"-I00", "-Ife"}, .out = "\n\rDriver installed at interrupt vector 0xFEh ",
         .want = {.vector = 0xFE}},
        {.args = {"-I7"}, .out = kBadVector, .want = {.resident = false}},
        {.args = {"-IG0"}, .out = kBadVector, .want = {.resident = false}},
        {.args = {"-I0g"}, .out = kBadVector, .want = {.resident = false}},
        {.args = {"-I"}, .out = kBadVector, .want = {.resident = false}},
        {.args = {"-MN"}, .out = kMillimetres + kInstalled,
         .want = {.mm_units = 1, .longplot_min = 1625, .longplot_max = 15240}},
        {.args = {"-n", "-p", "-w"},
         .out = "\n\rHardware clip limit checking disabled!\n\rPage advance disabled."
                "\n\rMedia/Ink drying wait enabled!" + kInstalled,
         .want = {.no_clip_check = 1, .no_page_advance = 1, .ink_wait = 1}},
        {.args = {"-N", "-X", "-P"},
         .out = "\n\rHardware clip limit checking disabled!" + kUnrecognized,
         .want = {.no_clip_check = 1, .resident = false}},
        {.args = {"-"}, .out = kUnrecognized, .want = {.resident = false}},
        {.args = {"/C1"}, .out = illegal_drive('/'), .want = {.resident = false}},
        {.args = {"\xC4"}, .out = illegal_drive('\xC4'), .want = {.resident = false}},
        {.args = {"e"}, .out = illegal_drive('E'), .want = {.resident = false}},
        {.args = {"d"}, .out = kInstalled,
         .want = {.out_path = drive_d, .temp_drive = 'D', .probes = {drive_d}}},
        {.args = {"d:\\tmp"}, .out = kInstalled,
         .want = {.out_path = drive_d, .temp_drive = 'D', .probes = {drive_d}}},
        {.args = {""}, .out = kInstalled, .want = {.out_path = "C:$lp$.tmp", .probes = {"C:$lp$.tmp"}}},
        {.args = {"d", "A"}, .out = kInstalled,
         .want = {.out_path = "A:$lp$.tmp", .temp_drive = 'A', .probes = {"A:$lp$.tmp", drive_d}}},
        {.args = {"d", ""}, .out = kInstalled,
         .want = {.out_path = "C:$lp$.tmp", .probes = {"C:$lp$.tmp", drive_d}}},
        {.args = {"d", "z"}, .out = illegal_drive('Z'),
         .want = {.out_path = drive_d, .temp_drive = 'D', .resident = false, .probes = {drive_d}}},
        {.args = {"d", "-Fplot.plt"}, .out = "\n\rPlot to file: plot.plt" + kInstalled,
         .want = {.file_option = 1, .file_name = "plot.plt", .out_path = "plot.plt",
                  .temp_drive = 'D', .probes = {drive_d}}},
        {.args = {"-Fplot.plt", "d"}, .out = "\n\rPlot to file: plot.plt" + kInstalled,
         .want = {.file_option = 1, .file_name = "plot.plt", .out_path = drive_d,
                  .temp_drive = 'D', .probes = {drive_d}}},
        {.args = {"d"},
         .out = "\n\rCan't open temporary file on specified drive.\n\r"
                "D:$lp$.tmp: Permission denied" + kExit,
         .want = {.out_path = drive_d, .temp_drive = 'D', .resident = false},
         .unopenable = drive_d},
        {.args = {"-?"}, .out = kHelpShown, .want = {.resident = false}, .help_shown = true},
        {.args = {"-h", "-X"}, .out = kHelpShown, .want = {.resident = false}, .help_shown = true},
        {.args = {"-M", "-?"}, .out = kMillimetres + kHelpShown,
         .want = {.mm_units = 1, .longplot_min = 1625, .longplot_max = 15240, .resident = false},
         .help_shown = true},
        {.args = {"-H"},
         .out = "\n\rKORA.HLP' not in current directory! Exiting. \n\rDriver not initalized.",
         .want = {.resident = false}, .help_missing = true},
    };
    for (const Case& c : cases) {
        std::string trace;
        // The brackets make an empty argument visible, as [].
        for (const std::string& a : c.args) trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        fresh_machine();
        // Present in nearly every row, whether or not help is asked for, which is why the file
        // check further down skips it.
        if (!c.help_missing) fake.files["kora.hlp"] = kHelpText;
        if (!c.unopenable.empty()) fake.unopenable.insert(c.unopenable);

        // The condition groups as (resident or help_shown) ? 0 : 1. So "-?" returns 0 without
        // going resident, while "-H" without a help file returns 1.
        EXPECT_EQ(install(c.args), c.want.resident || c.help_shown ? 0 : 1);

        // Compared as a whole, so an extra, missing or misplaced message fails the row.
        EXPECT_EQ(after_menu(), c.out);
        const Want& w = c.want;
        EXPECT_EQ(st.vector, w.vector);
        EXPECT_EQ(st.com_port, w.com_port);
        EXPECT_EQ(st.file_option, w.file_option);
        EXPECT_EQ(std::string(st.file_name), w.file_name);
        EXPECT_EQ(std::string(st.out_path), w.out_path);
        EXPECT_EQ(st.mm_units, w.mm_units);
        EXPECT_EQ(st.longplot_min, w.longplot_min);
        EXPECT_EQ(st.longplot_max, w.longplot_max);
        EXPECT_EQ(st.no_clip_check, w.no_clip_check);
        EXPECT_EQ(st.no_page_advance, w.no_page_advance);
        EXPECT_EQ(st.ink_wait, w.ink_wait);
        EXPECT_EQ(st.temp_drive, w.temp_drive);
        EXPECT_EQ(st.resident, w.resident ? 1 : 0);
        // The vector was claimed, and the request loop ran there, exactly when installation
        // succeeded; the claim came before the closing line.
        EXPECT_EQ(fake.claims, w.resident ? 1 : 0);
        EXPECT_EQ(fake.exchanges, w.resident ? 1 : 0);
        if (w.resident) {
            // Looked at only after a success, since a refused command line makes no claim to
            // compare with.
            EXPECT_EQ(fake.claim_vector, w.vector);
            EXPECT_EQ(fake.exchange_vector, w.vector);
            // The search starts at the length the console had when the vector was claimed and must
            // succeed right there: nothing may be printed between the claim and the closing line.
            EXPECT_EQ(fake.console_out.find("\n\rDriver installed", fake.console_at_claim),
                      fake.console_at_claim);
        }

        std::vector<std::string> left;
        for (const auto& [path, content] : fake.files) {
            if (path == "kora.hlp") continue;
            left.push_back(path);
            // Opening a temporary file to try the drive must not write to it.
            EXPECT_EQ(content, "") << path;
            EXPECT_TRUE(fake.private_files[path]) << path;
        }
        EXPECT_EQ(left, w.probes);
        // Holds for refused rows too: every way out of the installation has to close what it
        // opened.
        EXPECT_EQ(fake.open_count(), 0);
    }
}

TEST_F(InstallTest, NoArgumentsShowsBannerMenuAndClosingLineInOrder) {
    // Left over from a previous life of the record: installation must start from its own values.
    st.vector = 0x12;
    st.com_port = 1;
    st.to_file = 1;
    st.temp_drive = 'Q';
    fake.type("1\n");
    // Unlike the list built by install(), this one has no closing null pointer; only the count of
    // 1 marks its end.
    const char* argv[] = {"kora"};
    ASSERT_EQ(install_driver(st, 1, argv), 0);

    const std::string head =
        "\n\rHPGL Viva-Veve TRX 4.0 Plotter driver.\n\rVersion: 1.10j\n\rDate: 11/08/89";
    const std::string menu =
        "\n\n\rSupported models\n\r  "
        "1.  7475\n\r  2.  7550\n\r  3.  7580\n\r  4.  7585\n\r  "
        "5.  7586A & 7595A (DraftMaster I)\n\r  "
        "6.  7586B & 7596A (DraftMaster II) (Roll Fed)\n\r  "
        "7.  ColorPro\n\r  8.  DraftPro\n\r  9.  DraftPro DXL\n\r  10. DraftPro EXL\n\r  "
        "\n\rEnter selection: ";
    const std::string& out = fake.console_out;
    ASSERT_EQ(out.substr(0, head.size()), head);
    size_t menu_at = out.find(menu);
    ASSERT_NE(menu_at, std::string::npos) << out;
    // Equality with the whole remainder shows that a bare command line adds nothing between menu
    // and closing line.
    EXPECT_EQ(out.substr(menu_at + menu.size()), kInstalled);

    // The notice: three lines of our own, each on a fresh line, one of them pointing at help.
    std::string notice = out.substr(head.size(), menu_at - head.size());
    int lines = 0;
    // Each step of 2 moves past the pair just found; the loop ends when find returns npos.
    for (size_t at = 0; (at = notice.find("\n\r", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 3) << notice;
    EXPECT_EQ(notice.substr(0, 2), "\n\r");
    EXPECT_NE(notice.find("kora -?"), std::string::npos) << notice;

    EXPECT_EQ(st.vector, 0x78);
    EXPECT_EQ(st.com_port, 0);
    EXPECT_EQ(st.to_file, 0);
    EXPECT_EQ(st.temp_drive, 0);
    // The flags of the first model, chosen by the answer 1.
    EXPECT_EQ(st.model_flags, 0x0007);
    // Calibrated against the fake tick (1000 reads a tick) before anything was shown.
    EXPECT_EQ(st.timeout_count, 499);
}

TEST_F(InstallTest, CancelAtTheMenuEndsBeforeTheCommandLine) {
    // Canceled by the user, by input that ends at once, and by input that ends after two refused
    // answers.
    struct Row {
        const char* answer;
        const char* why;
    } rows[] = {{"\x03\n", "Ctrl-C"}, {"", "console input ended"}, {"12\nx\n", "ended after bad answers"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        fresh_machine(r.answer);
        // Each argument would leave a trace if it were looked at: -X a message, d a temporary
        // file, -I7 a vector error. Their absence below shows that the menu comes first.
        EXPECT_EQ(install({"-X", "d", "-I7"}), 1);
        const std::string& out = fake.console_out;
        const std::string cancel = "\n\rInstallation Canceled. Exiting.";
        // Guards the subtraction below, which would wrap on a shorter text and make substr throw.
        ASSERT_GE(out.size(), cancel.size());
        EXPECT_EQ(out.substr(out.size() - cancel.size()), cancel);
        EXPECT_EQ(out.find("Unrecognized"), std::string::npos);
        EXPECT_EQ(fake.claims, 0);
        EXPECT_EQ(fake.exchanges, 0);
        EXPECT_EQ(st.resident, 0);
        EXPECT_TRUE(fake.files.empty());
    }
}

// A port that cannot be opened now may be plugged in later: said, and installed all the same.
TEST_F(InstallTest, APortMissingAtInstallationIsSaidBeforeInstalling) {
    // Hides the Case of the enclosing namespace within this test.
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // The three escaped bytes are a dash in UTF-8.
    const std::string missing = "/dev/ttyUSB0: No such file or directory \xE2\x80\x94 kora will try it at each plot";
    const Case cases[] = {
        {{}, "\n\rCOM1: " + missing},
        {{"-C2"}, "\n\rCOM2: " + missing},
        {{"-Fplot.plt"}, ""},  // a plot file needs no port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fresh_machine();
        fake.port_problem = "/dev/ttyUSB0: No such file or directory";
        EXPECT_EQ(install(c.args), 0);
        const std::string out = after_menu();
        ASSERT_GE(out.size(), kInstalled.size());
        EXPECT_EQ(out.substr(out.size() - kInstalled.size()), kInstalled);
        // The notice must stand directly before the closing line. With an empty notice this adds
        // nothing to the check above, so the next line is what proves the silence for a plot file.
        EXPECT_EQ(out.find(c.said + kInstalled) != std::string::npos, true) << out;
        EXPECT_EQ(out.find("kora will try") != std::string::npos, !c.said.empty());
    }
}

TEST_F(InstallTest, AVectorThatCannotBeClaimedIsNeverSaidInstalled) {
    fresh_machine();
    // The fake still records which vector was asked for, but refuses it.
    fake.claim_ok = false;
    EXPECT_EQ(install({"-I7a", "-N"}), 1);
    EXPECT_EQ(fake.claim_vector, 0x7A);
    // Options are reported before the claim is tried, so -N still has its line; the refusal then
    // ends the text in place of the closing line.
    EXPECT_EQ(after_menu(), "\n\rHardware clip limit checking disabled!" + fake.claim_refusal);
    EXPECT_EQ(fake.exchanges, 0);
    EXPECT_EQ(st.resident, 0);
}

}  // namespace
}  // namespace kora::test
