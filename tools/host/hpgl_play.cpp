#include "hpgl_play.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace kora::host {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kEtx = 0x03;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Instructions that change nothing a request could carry, or only the plotter's own set-up
// and answers: passed over in silence.
bool harmless(const std::string& m) {
    static const std::set<std::string> kinds = {
        "IN", "DF", "IP", "PG", "EC", "FR", "NR", "AF", "AH", "PS", "BP", "OA", "OC",
        "OD", "OE", "OF", "OG", "OH", "OI", "OL", "OO", "OP", "OS", "OT", "OW"};
    return kinds.count(m) != 0;
}

const char* describe(const std::string& m) {
    struct Kind {
        const char* mnemonic;
        const char* text;
    };
    static const Kind kinds[] = {
        {"SC", "user-unit scaling (its numbers are taken as plotter units)"},
        {"IW", "clipping window"},
        {"RO", "rotation"},
        {"LB", "labels"},
        {"PE", "encoded polylines"},
        {"CI", "circles"},
        {"AA", "arcs"},
        {"AR", "arcs"},
        {"AT", "arcs"},
        {"RT", "arcs"},
        {"EA", "rectangles"},
        {"ER", "rectangles"},
        {"RA", "filled rectangles"},
        {"RR", "filled rectangles"},
        {"EW", "wedges"},
        {"WG", "wedges"},
        {"FT", "fill types"},
        {"PM", "polygons"},
        {"EP", "polygons"},
        {"FP", "polygons"},
        {"PW", "pen widths"},
        {"SM", "symbol mode"},
    };
    for (const Kind& k : kinds)
        if (m == k.mnemonic) return k.text;
    return nullptr;
}

class Player {
public:
    explicit Player(std::string_view text) : text_(text) {}

    HpglPlay run() {
        emit(KORA_BEGIN_PLOT);
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == kEsc) {
                skip_device_control();
            } else if (is_letter(c) && pos_ + 1 < text_.size() && is_letter(text_[pos_ + 1])) {
                std::string m{upper(c), upper(text_[pos_ + 1])};
                pos_ += 2;
                instruction(m);
            } else if (is_letter(c)) {
                ++pos_;
                name("the stray letter '" + std::string(1, c) + "'");
            } else {
                ++pos_;  // separators, line ends, terminators
            }
        }
        settle_dot();
        emit(KORA_END_PLOT);
        return std::move(out_);
    }

private:
    void instruction(const std::string& m) {
        if (m == "LB") return skip_label();
        if (m == "DT") return define_terminator();
        if (m == "PE") return skip_to_semicolon(m);
        if (m == "CO") return skip_comment();
        if (m == "SM") return skip_symbol(m);
        std::vector<double> p = numbers();
        if (m == "PU" || m == "PD") {
            bool down = m == "PD";
            if (p.empty()) {
                if (down && !down_) dot_ = true;
                if (!down && down_) {
                    settle_dot();
                    emit(KORA_PEN_UP);
                }
                down_ = down;
                return;
            }
            if (!down) settle_dot();
            down_ = down;
            points(p, m);
        } else if (m == "PA" || m == "PR") {
            relative_ = m == "PR";
            points(p, m);
        } else if (m == "IN") {
            settle_dot();
            if (down_) emit(KORA_PEN_UP);
            down_ = false;
            relative_ = false;
        } else if (m == "SP") {
            emit(KORA_SELECT_PEN, p.empty() ? 0 : word(p[0]));
        } else if (m == "VS") {
            if (p.empty()) return name("VS without a speed (the plotter's default)");
            if (p.size() > 1) name("VS for one pen (taken for every pen)");
            emit(KORA_PEN_SPEED, word(p[0]));
        } else if (m == "LT") {
            line_type(p);
        } else if (m == "SC") {
            if (!p.empty()) name(kind(m));
        } else if (!harmless(m)) {
            name(kind(m));
        }
    }

    void line_type(const std::vector<double>& p) {
        if (p.empty()) return emit(KORA_LINE_TYPE, 0);
        long n = std::lround(p[0]);
        if (p.size() > 1) name("LT pattern lengths (the driver's own are used)");
        if (n >= 1 && n <= 6) return emit(KORA_LINE_TYPE, static_cast<uint16_t>(n));
        if (n <= -1 && n >= -6) return emit(KORA_LINE_TYPE, static_cast<uint16_t>(6 - n));
        name("LT" + std::to_string(n) + " (line types are 1 to 6 and -1 to -6)");
    }

    void points(const std::vector<double>& p, const std::string& m) {
        if (p.size() % 2 != 0) name(m + " with an odd count of coordinates (the last one)");
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            double x = relative_ ? x_ + p[i] : p[i];
            double y = relative_ ? y_ + p[i + 1] : p[i + 1];
            x_ = x;
            y_ = y;
            long rx = std::lround(x), ry = std::lround(y);
            if (rx < -32768 || rx > 32767 || ry < -32768 || ry > 32767) {
                name("points beyond -32768 to 32767");
                continue;
            }
            dot_ = false;
            emit(down_ ? KORA_DRAW : KORA_MOVE, static_cast<uint16_t>(rx), static_cast<uint16_t>(ry));
        }
    }

    // A pen lowered and raised again in one place leaves a dot on a plotter; requests have no
    // pen-down without a point, so it becomes a draw to where the pen is.
    void settle_dot() {
        if (!dot_) return;
        dot_ = false;
        long rx = std::lround(x_), ry = std::lround(y_);
        if (rx >= -32768 && rx <= 32767 && ry >= -32768 && ry <= 32767)
            emit(KORA_DRAW, static_cast<uint16_t>(rx), static_cast<uint16_t>(ry));
    }

    // Numbers up to the instruction's end: ';', the next mnemonic, ESC or the end of the text.
    std::vector<double> numbers() {
        std::vector<double> out;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ';') {
                ++pos_;
                break;
            }
            if (is_letter(c) || c == kEsc) break;
            if (is_digit(c) || c == '-' || c == '+' || c == '.') {
                size_t start = pos_;
                if (c == '-' || c == '+') ++pos_;
                while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
                std::string n(text_.substr(start, pos_ - start));
                char* end = nullptr;
                double v = std::strtod(n.c_str(), &end);
                if (end != n.c_str() && std::isfinite(v)) out.push_back(v);
                continue;
            }
            ++pos_;  // commas, blanks, line ends
        }
        return out;
    }

    void skip_label() {
        name(kind("LB"));
        while (pos_ < text_.size() && text_[pos_] != terminator_) ++pos_;
        if (pos_ < text_.size()) ++pos_;
    }

    void define_terminator() {
        if (pos_ < text_.size() && text_[pos_] != ';') terminator_ = text_[pos_++];
        else terminator_ = kEtx;
        numbers();  // an optional mode, then ';'
    }

    void skip_to_semicolon(const std::string& m) {
        name(kind(m));
        while (pos_ < text_.size() && text_[pos_] != ';') ++pos_;
        if (pos_ < text_.size()) ++pos_;
    }

    void skip_comment() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == ',')) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            size_t close = text_.find('"', pos_ + 1);
            pos_ = close == std::string_view::npos ? text_.size() : close + 1;
        }
        numbers();
    }

    void skip_symbol(const std::string& m) {
        if (pos_ < text_.size() && text_[pos_] != ';') {
            ++pos_;
            name(kind(m));
        }
        numbers();
    }

    // ESC . x with its parameters and ':' (ESC.I81;;17: and the like), or ESC and one byte.
    void skip_device_control() {
        pos_ += 1;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            pos_ += 2;
            while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == ';' ||
                                           text_[pos_] == ',' || text_[pos_] == '.'))
                ++pos_;
            if (pos_ < text_.size() && text_[pos_] == ':') ++pos_;
        } else {
            pos_ += 1;
        }
    }

    uint16_t word(double v) {
        long n = std::lround(v);
        if (n < -32768 || n > 65535) n = -1;  // out of every range: the driver ignores it
        return static_cast<uint16_t>(n);
    }

    void emit(uint16_t code, uint16_t x = 0, uint16_t y = 0) {
        int ordinal = static_cast<int>(out_.requests.size()) + 1;
        out_.requests.push_back(ScriptRequest{kora_request{code, x, y, 0}, ordinal});
    }

    static std::string kind(const std::string& m) {
        const char* what = describe(m);
        return m + " (" + (what != nullptr ? what : "unknown") + ")";
    }

    void name(const std::string& what) {
        if (named_.insert(what).second) out_.unplayable.push_back("not played: " + what);
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool down_ = false;
    bool relative_ = false;
    bool dot_ = false;
    double x_ = 0, y_ = 0;
    char terminator_ = kEtx;
    std::set<std::string> named_;
    HpglPlay out_;
};

}  // namespace

HpglPlay play_hpgl(std::string_view text) { return Player(text).run(); }

}  // namespace kora::host
