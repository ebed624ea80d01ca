// SPDX-License-Identifier: MIT
#include "drawing/kind/file_kind.h"

#include <cstdint>

namespace kora::drawing {

namespace {

// Decides what a document is from its bytes. file_kind tests the first 4096 bytes for signatures,
// using document_start to step over job headers, and the first match wins. If none matches,
// HpglCount walks the whole input and the share of bytes it recognises decides. Within HpglCount,
// i_ is the reading position and count_ the recognised bytes: take advances both, while foreign
// bytes and transfer data advance i_ alone.
constexpr size_t kHeadRoom = 4096;
constexpr char kEsc = 0x1B;
constexpr char kEtx = 0x03;

// The two-letter instructions of HP-GL and HP-GL/2 that plotters know, sorted: a file of
// other letter pairs (prose, a program's source) does not read as HP-GL.
constexpr std::string_view kMnemonics =
    "AAACADAFAHAPARASBFBLBPBRBZCACCCFCICMCOCPCRCSCTCVDCDFDIDLDPDRDSDTDVEAECEPERESEWEXFIFNFPFRFS"
    "FTGCGMGPIMINIPIRIVIWKYLALBLMLOLTMCMGMTNPNRNSOAOCODOEOFOGOHOIOKOLOOOPOSOTOWPAPBPCPDPEPGPMPP"
    "PRPSPTPUPWQLRARFRORPRRRTSASBSCSDSGSISLSMSPSRSSSTSVTDTLTRUCUFULVAVNVSWDWGWUXTYT";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
// Blanks and commas are included, so a whole list such as "10, -20.5" is taken in one run.
bool is_parameter(char c) { return is_digit(c) || is_blank(c) || c == '+' || c == '-' || c == '.' || c == ','; }

bool known_mnemonic(char a, char b) {
    const char want[2] = {upper(a), upper(b)};
    // The step of two keeps to pair boundaries: "FA", which spans the neighbours AF and AH, is not
    // a match.
    for (size_t i = 0; i + 1 < kMnemonics.size(); i += 2) {
        if (kMnemonics[i] == want[0] && kMnemonics[i + 1] == want[1]) return true;
    }
    return false;
}

// Walks the bytes as a plotter would read them and counts those that belong to instructions.
class HpglCount {
public:
    explicit HpglCount(std::string_view s) : s_(s) {}

    size_t run() {
        // Each branch moves i_ on by at least one byte, so the walk ends on whatever input.
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == kEsc) {
                escape();
            } else if (is_blank(c) || c == ';') {
                take(1);
            } else if (s_.substr(i_, 4) == "@PJL") {
                while (i_ < s_.size() && s_[i_] != '\n') take(1);
            } else if (i_ + 1 < s_.size() && is_letter(c) && is_letter(s_[i_ + 1]) && known_mnemonic(c, s_[i_ + 1])) {
                instruction(upper(c), upper(s_[i_ + 1]));
            } else {
                // After a foreign byte the search resumes at the very next one, so instructions
                // inside other text are still found.
                ++i_;  // not HP-GL
            }
        }
        return count_;
    }

private:
    void take(size_t n) {
        i_ += n;
        count_ += n;
    }
    bool at_end() const { return i_ >= s_.size(); }
    char here() const { return s_[i_]; }

    void instruction(char a, char b) {
        take(2);
        // Text up to the label terminator counts whatever it holds, semicolons and mnemonics
        // included. Without a terminator the rest of the input is taken as text.
        if ((a == 'L' && b == 'B') || (a == 'B' && b == 'L') || (a == 'W' && b == 'D')) {
            while (!at_end() && here() != label_end_) take(1);
            if (!at_end()) take(1);
            return;
        }
        if (a == 'P' && b == 'E') {  // encoded polyline: printable data up to ";"
            // The cast matters where char is signed: bytes from 0x80 up would be negative and end
            // the data too early.
            while (!at_end() && here() != ';' && here() != kEsc && (static_cast<uint8_t>(here()) >= 0x20 || is_blank(here())))
                take(1);
        } else if (a == 'D' && b == 'T') {
            if (!at_end() && here() != ';') {
                // The new terminator stays in force for the labels that follow, so instructions
                // must be read in order. DT with nothing before the ";" goes back to ETX.
                label_end_ = here();
                take(1);
            } else {
                label_end_ = kEtx;
            }
        } else if (a == 'S' && b == 'M') {
            // The symbol may be a character that is no parameter, as in "SM*;", so it is taken
            // here by itself.
            if (!at_end() && here() != ';') take(1);
        } else if (a == 'C' && b == 'O') {
            while (!at_end() && is_blank(here())) take(1);
            // A quoted comment is taken up to its closing quote, so a ";" inside it does not end
            // the instruction.
            if (!at_end() && here() == '"') {
                take(1);
                while (!at_end() && here() != '"') take(1);
                if (!at_end()) take(1);
            }
        }
        while (!at_end() && is_parameter(here())) take(1);
        // The semicolon is optional: in "PU0,0PD" the letter P ends the parameters and starts the
        // next instruction.
        if (!at_end() && here() == ';') take(1);
    }

    // ESC.x device control, PCL's parameterised escapes (ESC%-1B, ESC&l1O, ESC%-12345X) and
    // two-character ones (ESC E). The data of a transfer (ESC*b20W and its 20 bytes) is not
    // HP-GL: it is skipped, not counted.
    void escape() {
        if (i_ + 1 >= s_.size()) {
            ++i_;
            return;
        }
        const char kind = s_[i_ + 1];
        // "." also lies in the range "!" to "/" tested below, so device control has to be told
        // apart first.
        if (kind == '.') {
            take(2);
            if (!at_end()) take(1);
            while (!at_end() && (is_digit(here()) || here() == ';')) take(1);
            if (!at_end() && here() == ':') take(1);
            return;
        }
        if (kind >= '!' && kind <= '/') {
            take(2);
            // ESC&l1O has the group character "l"; ESC%-1B has none and goes straight on to its
            // number.
            if (!at_end() && here() >= '`' && here() <= '~') take(1);  // the group character
            for (;;) {
                size_t value = 0;
                if (!at_end() && (here() == '+' || here() == '-')) take(1);
                while (!at_end() && (is_digit(here()) || here() == '.')) {
                    // Digits stop being added once the value reaches the input's size, which
                    // prevents overflow and already exceeds what is left to skip.
                    if (is_digit(here()) && value < s_.size()) value = value * 10 + static_cast<size_t>(here() - '0');
                    take(1);
                }
                if (at_end()) return;
                const char p = here();
                // A character from "`" to "~" ends one parameter and lets another follow; one from
                // "@" to "^" ends the sequence. ESC&l1o2A is thus read as 1o, then 2A.
                const bool more = p >= '`' && p <= '~';
                if (!more && !(p >= '@' && p <= '^')) return;
                take(1);
                // The skip is cut to the bytes that remain, so i_ cannot pass the end when the
                // data is shorter than announced.
                if (p == 'W' || p == 'w') i_ += value < s_.size() - i_ ? value : s_.size() - i_;
                if (!more) return;
            }
        }
        if (kind >= '0' && kind <= '~') {
            take(2);
            return;
        }
        ++i_;
    }

    std::string_view s_;
    size_t i_ = 0;
    size_t count_ = 0;
    char label_end_ = kEtx;
};

// Past a byte-order mark, a Ctrl-D, blanks, and a PJL job's header (UEL and @PJL lines): where a
// document's own signature stands.
std::string_view document_start(std::string_view s) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    // Blanks, UEL and @PJL lines may repeat and mix, so the tests start afresh after each removal.
    for (;;) {
        if (!s.empty() && (is_blank(s[0]) || s[0] == 0x04)) {
            s.remove_prefix(1);
        } else if (s.substr(0, 9) == "\x1b%-12345X") {
            s.remove_prefix(9);
        } else if (s.substr(0, 4) == "@PJL") {
            const size_t eol = s.find('\n');
            // A @PJL line with no line end takes everything left, and the document start is then
            // empty.
            s.remove_prefix(eol == std::string_view::npos ? s.size() : eol + 1);
        } else {
            return s;
        }
    }
}

}  // namespace

size_t hpgl_bytes(std::string_view bytes) { return HpglCount(bytes).run(); }

FileKind file_kind(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, kHeadRoom);
    const std::string_view start = document_start(head);
    // A PDF's signature may follow a little junk; a viewer looks in the first kilobyte.
    const size_t pdf = head.find("%PDF-");
    // PDF and PostScript are tested before NUL bytes, because such documents can contain them and
    // would otherwise pass for binary data.
    if (pdf != std::string_view::npos && pdf < 1024) return FileKind::kPdf;
    if (start.substr(0, 2) == "%!" || head.substr(0, 4) == "\xC5\xD0\xD3\xC6") return FileKind::kPostScript;
    if (head.find('\0') != std::string_view::npos) return FileKind::kBinary;
    // The root element need not come first: an XML declaration or a comment may precede it, so
    // "<svg" is sought throughout the head.
    if (!start.empty() && start[0] == '<' && head.find("<svg") != std::string_view::npos) return FileKind::kSvg;
    // The count runs over all bytes, not just the head. Of 11 bytes, 6 must be recognised; 5 are
    // too few.
    return 2 * hpgl_bytes(bytes) >= bytes.size() ? FileKind::kHpgl : FileKind::kNotHpgl;
}

const char* file_kind_text(FileKind kind) {
    switch (kind) {
        case FileKind::kHpgl: return "HP-GL";
        case FileKind::kSvg: return "an SVG drawing";
        case FileKind::kPdf: return "a PDF document";
        case FileKind::kPostScript: return "PostScript";
        case FileKind::kBinary: return "binary data";
        case FileKind::kNotHpgl: return "not HP-GL (less than half of it reads as HP-GL instructions)";
    }
    return "";
}

}  // namespace kora::drawing
