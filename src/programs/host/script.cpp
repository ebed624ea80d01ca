// SPDX-License-Identifier: MIT
#include "script.h"

#include <cstdint>

namespace kora::host {

namespace {

// Turns script text into driver requests, at most one from each line. parse_script() cuts a line
// at '#', splits it into words, finds the first in kVerbs, checks the argument count against that
// row and reads the numbers with parse_word(). A bad line adds one message and reading goes on, so
// a single pass reports them all, but any error empties the requests: a script is taken whole or
// not at all.
struct Verb {
    const char* name;
    uint16_t code;
    int min_args;
    int max_args;
    const char* args;  // how the arguments are named in a message
};

// Names must be in lower case, since same_word() lowers only the typed word. A row may take at
// most three arguments, or four with code 0, because parse_script() has four words to fill.
constexpr Verb kVerbs[] = {
    {"begin", KORA_BEGIN_PLOT, 0, 0, ""},
    {"end", KORA_END_PLOT, 0, 0, ""},
    {"move", KORA_MOVE, 2, 2, "X Y"},
    {"draw", KORA_DRAW, 2, 2, "X Y"},
    {"pen", KORA_SELECT_PEN, 1, 1, "N"},
    {"speed", KORA_PEN_SPEED, 1, 1, "N"},
    {"linetype", KORA_LINE_TYPE, 1, 1, "N"},
    {"up", KORA_PEN_UP, 0, 0, ""},
    {"abort", KORA_ABORT_PLOT, 0, 0, ""},
    {"req", 0, 1, 4, "AX [BX [CX [DX]]]"},
};

// '\r' counts as blank, so lines ending in "\r\n" read like the others.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words are views into the line, valid only as long as the script text is. Runs of blanks,
// also at either end, give no empty words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool same_word(std::string_view typed, std::string_view name) {
    if (typed.size() != name.size()) return false;
    for (size_t i = 0; i < typed.size(); ++i) {
        char c = typed[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

// Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in "'" + std::string.
std::string quoted(std::string_view s) {
    std::string q;
    q.reserve(s.size() + 2);
    q += '\'';
    q += s;
    q += '\'';
    return q;
}

std::string plural(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// Reads a decimal or 0x number with an optional sign. Negative values wrap to 16 bits: -1 gives
// 65535, the same word as 0xFFFF. `word` is written only on success.
bool parse_word(std::string_view text, uint16_t& word) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    // At least one character must follow the prefix; a bare "0x" is read as decimal and refused at
    // the x.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, or a sign alone.
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * base + digit;
        if (value > 65536) return false;  // beyond every range; stop before it can overflow
    }
    if (negative) value = -value;
    // 65536 gets past the check in the loop and is refused here, as is -32769.
    if (value < -32768 || value > 65535) return false;
    word = static_cast<uint16_t>(value);
    return true;
}

bool parse_script(std::string_view text, std::vector<ScriptRequest>& out,
                  std::vector<ScriptError>& errors) {
    out.clear();
    errors.clear();
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // When the last line has no newline this goes past the end of the text, which ends the
        // loop.
        pos = end + 1;
        // Blank and comment lines are counted too, so the numbers in messages match the script as
        // an editor shows it.
        ++number;
        if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::vector<std::string_view> words = split_words(line);
        if (words.empty()) continue;

        auto fail = [&](std::string what) { errors.push_back(ScriptError{number, std::move(what)}); };
        const Verb* verb = nullptr;
        for (const Verb& v : kVerbs)
            if (same_word(words[0], v.name)) verb = &v;
        if (verb == nullptr) {
            fail("unknown request " + quoted(words[0]));
            continue;
        }
        int args = static_cast<int>(words.size()) - 1;
        if (args < verb->min_args || args > verb->max_args) {
            // "move 5" gives "move takes 2 numbers (move X Y), not 1"; a bare "req" is told "1 to
            // 4 numbers".
            std::string want = verb->min_args == verb->max_args
                                   ? plural(verb->min_args, "number")
                                   : std::to_string(verb->min_args) + " to " + plural(verb->max_args, "number");
            std::string usage = std::string(verb->name) + (verb->args[0] ? " " : "") + verb->args;
            fail(std::string(verb->name) + " takes " + want + " (" + usage + "), not " +
                 std::to_string(args));
            continue;
        }
        uint16_t w[4] = {verb->code, 0, 0, 0};
        // "move 100 200" fills the words after the code, while "req 5 7" gives 5, 7, 0, 0:
        // arguments left out stay zero.
        int first = verb->code == 0 ? 0 : 1;  // req gives AX itself
        bool numbers_ok = true;
        // Stops at the first bad number, so later ones on the same line go unreported.
        for (int a = 0; a < args && numbers_ok; ++a) {
            numbers_ok = parse_word(words[1 + a], w[first + a]);
            if (!numbers_ok) fail("not a number from -32768 to 65535: " + quoted(words[1 + a]));
        }
        if (numbers_ok) out.push_back(ScriptRequest{kora_request{w[0], w[1], w[2], w[3]}, number});
    }
    if (!errors.empty()) out.clear();
    return errors.empty();
}

}  // namespace kora::host
