/*
 * Turns HP-GL text into a list of driver requests between a begin-plot and an end-plot, with notes
 * on what could not be played. One pass over the text finds two-letter mnemonics; each handler
 * reads its own parameters and leaves the shared position behind them. Coordinates become plotter
 * units, then are rounded, range-checked and sent as moves and draws. The pen as the file sees it
 * and the pen as the driver has it are tracked separately, since dots, polygon edges and dropped
 * moves let the two differ.
 */
#include "hpgl_play.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace kora::host {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kEtx = 0x03;

// Plain ASCII ranges do not depend on the locale and are defined for negative char values, which
// the <cctype> functions are not.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Instructions that change nothing a request could carry (the plotter's own set-up, its
// answers, rendering details of pens and paper): passed over in silence.
bool harmless(const std::string& m) {
    static const std::set<std::string> kinds = {
        "DF", "PG", "EC", "FR", "NR", "AF", "AH", "PS", "BP", "WU", "TR", "LA", "MC", "PP",
        "QL", "NP", "CR", "OA", "OC", "OD", "OE", "OF", "OG", "OH", "OI", "OL", "OO", "OP",
        "OS", "OT", "OW"};
    return kinds.count(m) != 0;
}

// Returns null for a mnemonic that is not in the table; kind() then prints "unknown".
const char* describe(const std::string& m) {
    struct Kind {
        const char* mnemonic;
        const char* text;
    };
    static const Kind kinds[] = {
        {"IW", "clipping window"},   {"RO", "rotation"},          {"LB", "labels"},
        {"PE", "encoded polylines"}, {"CI", "circles"},           {"AA", "arcs"},
        {"AR", "arcs"},              {"AT", "arcs"},              {"RT", "arcs"},
        {"RA", "filled rectangles"}, {"RR", "filled rectangles"}, {"EW", "wedges"},
        {"WG", "wedges"},            {"FT", "fill types"},        {"FP", "polygon fills"},
        {"PW", "pen widths"},        {"SM", "symbol mode"},       {"BR", "Bezier curves"},
        {"BZ", "Bezier curves"},
    };
    for (const Kind& k : kinds)
        if (m == k.mnemonic) return k.text;
    return nullptr;
}

struct Point {
    double x = 0, y = 0;
};

// Good for one run: run() moves the result out, and the text is held as a view, so the caller's
// text must outlive the player.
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
                // The position must be past the mnemonic before the call, because the handlers
                // read their parameters from there.
                pos_ += 2;
                instruction(m);
            } else if (is_letter(c)) {
                ++pos_;
                name("the stray letter '" + std::string(1, c) + "'");
            } else {
                ++pos_;  // separators, line ends, terminators
            }
        }
        // A file that ends with the pen lowered in place still owes its dot, which has to come
        // before the end of the plot.
        settle_dot();
        emit(KORA_END_PLOT);
        // A member is not moved implicitly on return; without std::move the whole request list
        // would be copied.
        return std::move(out_);
    }

private:
    // The first five instructions carry something other than a plain list of numbers, so they must
    // be taken before numbers() runs. It stops at a letter, and the rest of a label such as LBPU
    // would then be played as PU.
    void instruction(const std::string& m) {
        if (m == "LB") return skip_label();
        if (m == "DT") return define_terminator();
        if (m == "PE") return skip_to_semicolon(m);
        if (m == "CO") return skip_comment();
        if (m == "SM") return skip_symbol(m);
        std::vector<double> p = numbers();
        if (m == "PU" || m == "PD") return pen(m == "PD", p, m);
        if (m == "PA" || m == "PR") {
            // The mode is set even when no coordinates follow, and it also governs the points of
            // later PU and PD instructions.
            relative_ = m == "PR";
            return points(p, m);
        }
        if (m == "IN") return initialize();
        if (m == "IP") return input_points(p);
        if (m == "SC") return scale(p);
        if (m == "SP") return emit(KORA_SELECT_PEN, p.empty() ? 0 : word(p[0]));
        if (m == "VS") {
            if (p.empty()) return name("VS without a speed (the plotter's default)");
            if (p.size() > 1) name("VS for one pen (taken for every pen)");
            return emit(KORA_PEN_SPEED, word(p[0]));
        }
        if (m == "LT") return line_type(p);
        if (m == "PM") return polygon_mode(p);
        if (m == "EP") return edge_polygon();
        // While a polygon is being defined, EA and ER fall through to the last line and are
        // reported instead of drawn.
        if ((m == "EA" || m == "ER") && !polygon_) return rectangle(p, m == "ER");
        if (!harmless(m)) name(kind(m));
    }

    // ---- pen and points

    void pen(bool down, const std::vector<double>& p, const std::string& m) {
        if (p.empty()) {
            if (polygon_) {
                down_ = down;
                return;
            }
            // Nothing is sent yet. PD;PA100,100 ends up as a plain draw to 100,100, while PD;PU
            // ends up as a dot.
            if (down && !down_) dot_ = true;
            if (!down && down_) {
                settle_dot();
                lift();
            }
            down_ = down;
            return;
        }
        // A dot still pending belongs to the old position, so it goes out before the pen travels.
        if (!down) settle_dot();
        down_ = down;
        points(p, m);
    }

    void points(const std::vector<double>& p, const std::string& m) {
        if (p.size() % 2 != 0) name(m + " with an odd count of coordinates (the last one)");
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            // The old position is saved because cur_ changes before come_back() needs the place
            // where the line starts.
            Point from = cur_;
            cur_ = relative_ ? Point{cur_.x + p[i] * factor_x(), cur_.y + p[i + 1] * factor_y()}
                             : to_plotter(p[i], p[i + 1]);
            // Points inside a polygon definition are only recorded, with the pen state of each;
            // edge_polygon() sends them.
            if (polygon_) {
                path_.push_back({down_, cur_});
                continue;
            }
            // A line starting here covers the dot, so the dot is dropped.
            dot_ = false;
            if (down_) come_back(from);
            go(down_, cur_);
        }
    }

    // A pen lowered and raised again in one place leaves a dot on a plotter; requests have no
    // pen-down without a point, so it becomes a draw to where the pen is.
    void settle_dot() {
        if (!dot_) return;
        dot_ = false;
        come_back(cur_);
        go(true, cur_);
    }

    // After a figure drawn on its own (a polygon's edge), the driver's pen is elsewhere: a draw
    // first goes back to where the file's pen is.
    void come_back(Point where) {
        if (astray_) go(false, where);
    }

    void go(bool draw, Point to) {
        long rx = std::lround(to.x), ry = std::lround(to.y);
        // Coordinates travel as signed 16-bit values in unsigned words, so -1 is sent as 65535. A
        // point outside that range is reported and skipped.
        if (rx < -32768 || rx > 32767 || ry < -32768 || ry > 32767) {
            name("points beyond -32768 to 32767");
            return;
        }
        if (!draw) {
            astray_ = false;
            // at_ is false until the first motion, so the first move is sent even when it goes to
            // 0,0.
            if (at_ && at_x_ == rx && at_y_ == ry) return;  // already there
        }
        emit(draw ? KORA_DRAW : KORA_MOVE, static_cast<uint16_t>(rx), static_cast<uint16_t>(ry));
        at_ = true;
        at_x_ = rx;
        at_y_ = ry;
    }

    void initialize() {
        // The dot is settled first because it may lower the driver's pen, which lift() then has to
        // raise.
        settle_dot();
        if (down_) lift();
        down_ = relative_ = polygon_ = scaled_ = p1p2_known_ = false;
        path_.clear();
    }

    // ---- scaling: user units mapped onto the plotter units between P1 and P2

    void input_points(const std::vector<double>& p) {
        if (p.size() >= 4) {
            p1_ = {p[0], p[1]};
            p2_ = {p[2], p[3]};
            p1p2_known_ = true;
        } else if (p.size() >= 2 && p1p2_known_) {
            // With two numbers P2 keeps its distance from P1. If P1 is 0,0 and P2 is 1000,500,
            // then IP100,200 puts P2 at 1100,700. P2 is worked out first because it needs the old
            // P1.
            p2_ = {p[0] + p2_.x - p1_.x, p[1] + p2_.y - p1_.y};
            p1_ = {p[0], p[1]};
        } else {
            p1p2_known_ = false;  // the plotter's own default, which a file cannot tell us
        }
    }

    void scale(const std::vector<double>& p) {
        // Scaling is switched off before the checks, so a refused SC leaves plotter units in force
        // and not the previous scale.
        scaled_ = false;
        if (p.empty()) return;
        if (p.size() < 4 || (p.size() >= 5 && p[4] != 0)) {
            return name("SC other than SC xmin,xmax,ymin,ymax (its numbers are taken as plotter units)");
        }
        // An empty range would make factor_x() or factor_y() divide by zero. A reversed range is
        // accepted and gives a negative factor, which mirrors the axis.
        if (p[1] == p[0] || p[3] == p[2]) return name("SC with an empty range");
        // SC lists both x limits and then both y limits, unlike IP, which lists points; hence the
        // crossed indexes.
        sc_min_ = {p[0], p[2]};
        sc_max_ = {p[1], p[3]};
        scaled_ = true;
    }

    bool scaling() {
        if (!scaled_) return false;
        if (!p1p2_known_) {
            name("SC without IP (the plotter's P1 and P2 are unknown; numbers taken as plotter units)");
            return false;
        }
        return true;
    }
    // Relative steps use the factor alone; the offset from P1 applies only to absolute positions
    // in to_plotter().
    double factor_x() { return scaling() ? (p2_.x - p1_.x) / (sc_max_.x - sc_min_.x) : 1.0; }
    double factor_y() { return scaling() ? (p2_.y - p1_.y) / (sc_max_.y - sc_min_.y) : 1.0; }
    // With P1 at 1000,1000, P2 at 3000,2000 and SC0,100,0,50 both factors are 20, so the user
    // point 25,10 becomes 1500,1200.
    Point to_plotter(double x, double y) {
        if (!scaling()) return {x, y};
        return {p1_.x + (x - sc_min_.x) * factor_x(), p1_.y + (y - sc_min_.y) * factor_y()};
    }

    // ---- figures drawn by the plotter itself

    void polygon_mode(const std::vector<double>& p) {
        int n = p.empty() ? 0 : static_cast<int>(std::lround(p[0]));
        if (n == 0) {
            settle_dot();
            polygon_ = true;
            path_.clear();
            start_ = cur_;
        } else if (n == 2) {
            polygon_ = false;
            cur_ = start_;  // defining a polygon does not move the pen
        }
    }

    // The outline of the polygon last defined, as moves and draws; the file's pen stays where
    // it was, raised.
    void edge_polygon() {
        if (path_.empty()) return;
        go(false, start_);
        // Each step is replayed with the pen state it was recorded with, so raised stretches
        // inside the polygon stay moves.
        for (const auto& [down, at] : path_) go(down, at);
        lift();
        // Set last, because the undrawn go() calls above clear it. The next draw then returns to
        // the file's pen position first.
        astray_ = true;
    }

    void rectangle(const std::vector<double>& p, bool relative) {
        if (p.size() < 2) return name(std::string(relative ? "ER" : "EA") + " without a corner");
        settle_dot();
        Point a = cur_;
        Point b = relative ? Point{a.x + p[0] * factor_x(), a.y + p[1] * factor_y()}
                           : to_plotter(p[0], p[1]);
        go(false, a);
        // From 0,0 with the opposite corner at 100,50 the draws go to 100,0, then 100,50, 0,50 and
        // back to 0,0. The figure ends where it began, so cur_ needs no update.
        for (Point c : {Point{b.x, a.y}, b, Point{a.x, b.y}, a}) go(true, c);
        if (!down_) lift();
    }

    void line_type(const std::vector<double>& p) {
        if (p.empty()) return emit(KORA_LINE_TYPE, 0);
        long n = std::lround(p[0]);
        if (p.size() > 1) name("LT pattern lengths (the driver's own are used)");
        if (n >= 1 && n <= 6) return emit(KORA_LINE_TYPE, static_cast<uint16_t>(n));
        // The negative types follow the positive ones: -1 becomes 7 and -6 becomes 12.
        if (n <= -1 && n >= -6) return emit(KORA_LINE_TYPE, static_cast<uint16_t>(6 - n));
        name("LT" + std::to_string(n) + " (line types are 1 to 6 and -1 to -6)");
    }

    // ---- reading

    // Numbers up to the instruction's end: ';', the next mnemonic, ESC or the end of the text.
    std::vector<double> numbers() {
        std::vector<double> out;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ';') {
                ++pos_;
                break;
            }
            // The letter or ESC is left unread, since it begins the next instruction.
            if (is_letter(c) || c == kEsc) break;
            if (is_digit(c) || c == '-' || c == '+' || c == '.') {
                size_t start = pos_;
                // A sign counts only at the start of a number, so "10-5" reads as 10 and -5. The
                // branch consumes at least one character, even for a lone sign, so the loop always
                // advances.
                if (c == '-' || c == '+') ++pos_;
                while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
                // strtod needs a terminated string, which a view into the text does not give.
                std::string n(text_.substr(start, pos_ - start));
                char* end = nullptr;
                double v = std::strtod(n.c_str(), &end);
                // A lone sign or dot yields no number and is dropped. For "1.2.3" the value is 1.2
                // and the remainder is passed over.
                if (end != n.c_str() && std::isfinite(v)) out.push_back(v);
                continue;
            }
            ++pos_;  // commas, blanks, line ends
        }
        return out;
    }

    // The label text is skipped as raw bytes, so letters and semicolons in it are not taken for
    // instructions. Without a terminator the label runs to the end of the text.
    void skip_label() {
        name(kind("LB"));
        while (pos_ < text_.size() && text_[pos_] != terminator_) ++pos_;
        if (pos_ < text_.size()) ++pos_;
    }

    void define_terminator() {
        // Whatever byte follows DT is taken as it is, even a letter; "DT;" goes back to ETX.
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
        // A quoted comment may hold semicolons and mnemonics, so it is skipped up to the closing
        // quote. If that is absent, the rest of the text is dropped.
        if (pos_ < text_.size() && text_[pos_] == '"') {
            size_t close = text_.find('"', pos_ + 1);
            pos_ = close == std::string_view::npos ? text_.size() : close + 1;
        }
        numbers();
    }

    void skip_symbol(const std::string& m) {
        // The symbol is taken as a raw character, because numbers() would stop at a letter and
        // leave it to be read as a mnemonic. "SM;" has no symbol and is not reported.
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
            // Skips the dot and the letter after it. This can put pos_ past the end of the text,
            // so later reads must compare it with the size using "less than".
            pos_ += 2;
            while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == ';' ||
                                           text_[pos_] == ',' || text_[pos_] == '.'))
                ++pos_;
            if (pos_ < text_.size() && text_[pos_] == ':') ++pos_;
        } else {
            pos_ += 1;
        }
    }

    // ---- out

    static uint16_t word(double v) {
        long n = std::lround(v);
        // Signed and unsigned 16-bit values both pass; 70000 becomes -1 and is sent as 65535.
        if (n < -32768 || n > 65535) n = -1;  // beyond every range: the driver ignores it
        return static_cast<uint16_t>(n);
    }

    void lift() {
        if (driver_down_) emit(KORA_PEN_UP);
    }

    void emit(uint16_t code, uint16_t x = 0, uint16_t y = 0) {
        if (code == KORA_DRAW) driver_down_ = true;
        if (code == KORA_MOVE || code == KORA_PEN_UP) driver_down_ = false;
        // Requests are numbered from 1, the begin-plot being the first.
        int ordinal = static_cast<int>(out_.requests.size()) + 1;
        out_.requests.push_back(ScriptRequest{kora_request{code, x, y, 0}, ordinal});
    }

    static std::string kind(const std::string& m) {
        const char* what = describe(m);
        return m + " (" + (what != nullptr ? what : "unknown") + ")";
    }

    void name(const std::string& what) {
        // The set lets each distinct note through once, so the notes stand in order of first
        // appearance however often the cause recurs.
        if (named_.insert(what).second) out_.unplayable.push_back("not played: " + what);
    }

    struct Step {
        bool down;
        Point at;
    };

    std::string_view text_;
    size_t pos_ = 0;
    bool down_ = false;
    bool relative_ = false;
    bool dot_ = false;
    bool astray_ = false;   // the driver's pen is not where the file's pen is
    bool at_ = false;       // where the driver's pen is, once a motion has put it somewhere
    long at_x_ = 0, at_y_ = 0;
    bool driver_down_ = false;
    // Kept unrounded, so small relative steps add up: ten steps of 0.4 end at 4, where rounding
    // each one would stay at 0.
    Point cur_;             // the file's pen, in plotter units
    bool polygon_ = false;
    Point start_;
    std::vector<Step> path_;
    bool scaled_ = false;
    Point sc_min_, sc_max_;
    bool p1p2_known_ = false;
    Point p1_, p2_;
    char terminator_ = kEtx;
    std::set<std::string> named_;
    HpglPlay out_;
};

}  // namespace

HpglPlay play_hpgl(std::string_view text) { return Player(text).run(); }

}  // namespace kora::host
