// SPDX-License-Identifier: MIT
#include <cstring>

#include "console/console.h"
#include "driver/install.h"

namespace kora {

namespace {

constexpr const char* kNotInitialized = "\n\rExiting. Driver not initalized.";

// Changes ASCII letters only; digits, '?' and NUL come back as they are.
char fold_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Value 0 to 15 of an upper-case hexadecimal digit, -1 for anything else.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `why`, when given, says on a line of its own what the user can do about it.
bool fail(DriverState& st, const char* first, const char* second = nullptr,
          const char* why = nullptr) {
    put_text(st, first);
    if (second != nullptr) put_text(st, second);
    if (why != nullptr && why[0] != '\0') put_text(st, why);
    put_text(st, kNotInitialized);
    return false;
}

// The digit is NUL for a bare "-C", which fails the check. com_port counts from 0: '1' is stored
// as 0, '2' as 1.
bool take_com_port(DriverState& st, char digit) {
    if (digit != '1' && digit != '2') return fail(st, "\n\rOnly c1 (COM1:) or c2 (COM2:) accepted.");
    st.com_port = digit == '1' ? 0 : 1;
    put_text(st, "\nInstalled using COM port ");
    put_char(st, static_cast<uint8_t>(digit));
    put_text(st, "\n\r");
    return true;
}

bool take_file_name(DriverState& st, const char* name) {
    // Counts no further than 64: a name of 63 characters is accepted, while any longer one stops
    // at 64 and is refused.
    size_t n = 0;
    while (n <= static_cast<size_t>(kFileNameMax) && name[n] != '\0') ++n;
    if (n == 0) return fail(st, "\n\r Requires filename with -F option. ");
    if (n > static_cast<size_t>(kFileNameMax)) {
        return fail(st, "\n\rValue out of range.",
                    "\n\rOnly 63 characters allowed for filename with -F option.");
    }
    // n + 1 takes the NUL along, at most 64 bytes into arrays of 76.
    std::memcpy(st.file_name, name, n + 1);
    std::memcpy(st.out_path, name, n + 1);
    st.file_option = true;
    put_text(st, "\n\rPlot to file: ");
    put_text(st, name);
    return true;
}

bool take_vector(DriverState& st, const char* digits, VectorText& vector_text) {
    // The second digit is looked at only when the first is there: "-I" alone ends at its NUL.
    char high = fold_upper(digits[0]);
    char low = hex_value(high) < 0 ? '\0' : fold_upper(digits[1]);
    // NUL has no hexadecimal value, so a single digit such as "-I7" is refused as well.
    if (hex_value(high) < 0 || hex_value(low) < 0) {
        put_text(st, "\n\rNon-number was entered as vector\n\r");
        return false;
    }
    // "-I6a" gives 16 * 6 + 10 = 106, which is 0x6A, and the closing text becomes "0x6Ah ".
    st.vector = static_cast<uint16_t>(16 * hex_value(high) + hex_value(low));
    vector_text[2] = high;
    vector_text[3] = low;
    return true;
}

}  // namespace

// A lone "-" has NUL as its letter and ends in the default case. Each option writes to st as it is
// read, so earlier settings remain there when a later argument fails.
OptionTaken take_option(DriverState& st, const char* arg, VectorText& vector_text) {
    auto go_on_if = [](bool ok) { return ok ? OptionTaken::GoOn : OptionTaken::Failed; };
    // One option per argument: only the letter's own operand is read, the rest is ignored.
    switch (fold_upper(arg[1])) {
        case '?':
        case 'H': return show_help(st) ? OptionTaken::HelpShown : OptionTaken::Failed;
        case 'C': return go_on_if(take_com_port(st, arg[2]));
        case 'F': return go_on_if(take_file_name(st, arg + 2));
        case 'I': return go_on_if(take_vector(st, arg + 2, vector_text));
        case 'M':
            // The limits are plain numbers without a unit, so they must change together with it:
            // 64 to 600 inches become 1625 to 15240 millimetres.
            st.mm_units = true;
            st.longplot_min = kLongPlotMillimetres.min;
            st.longplot_max = kLongPlotMillimetres.max;
            put_text(st, "\nPlotter Units Set to Millimeters!");
            return OptionTaken::GoOn;
        case 'N':
            st.no_clip_check = true;
            put_text(st, "\n\rHardware clip limit checking disabled!");
            return OptionTaken::GoOn;
        case 'P':
            st.no_page_advance = true;
            put_text(st, "\n\rPage advance disabled.");
            return OptionTaken::GoOn;
        case 'W':
            st.ink_wait = true;
            put_text(st, "\n\rMedia/Ink drying wait enabled!");
            return OptionTaken::GoOn;
        default:
            fail(st, "\n\rUnrecognized option(s) in command line.");
            return OptionTaken::Failed;
    }
}

bool take_temp_drive(DriverState& st, const char* arg) {
    Platform& sys = *st.sys;
    // Only the first character is read, so "c" and "C:" name the same drive; an empty argument
    // means the current one.
    const bool current = arg[0] == '\0';
    const char letter = current ? sys.current_drive() : fold_upper(arg[0]);
    int count = sys.drive_count();
    if (count > 26) count = 26;
    // Unsigned, so a character above 127 compares as large, not negative. With a count of 3 the
    // accepted codes are 65 to 67, A to C.
    const auto code = static_cast<unsigned char>(letter);
    if (code < 'A' || code >= 'A' + static_cast<unsigned>(count)) {
        char why[kWhyRoom] = {};
        sys.drive_error(letter, why, sizeof why);
        return fail(st, "\n\rIllegal disk drive specified for ", "temporary file storage! \n\r", why);
    }
    // 0 records that no drive was named, while out_path still gets the actual letter.
    st.temp_drive = current ? 0 : static_cast<uint8_t>(letter);
    st.out_path[0] = letter;
    // sizeof includes the NUL, so out_path ends as a complete string such as "C:$lp$.tmp".
    std::memcpy(st.out_path + 1, ":$lp$.tmp", sizeof ":$lp$.tmp");

    // Opened and closed again at once: a drive where this fails ends installation now, not in the
    // middle of a plot.
    FileHandle probe = sys.file_open(st.out_path, FileMode::ReadWrite, true);
    if (probe == kNoFile) {
        char why[kWhyRoom] = {};
        sys.file_error(why, sizeof why);
        return fail(st, "\n\rCan't open temporary file on specified drive.\n\r", nullptr, why);
    }
    sys.file_close(probe);
    return true;
}

}  // namespace kora
