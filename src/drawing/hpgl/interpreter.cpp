// SPDX-License-Identifier: MIT
#include "interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "figures.h"
#include "units.h"

namespace kora::hpgl {

enum class Interpreter::Op : uint8_t {
    kUnknown, kHarmless, kIN, kDF, kSC, kIP, kIR, kPU, kPD, kPA, kPR, kSP, kVS, kLT, kFR, kPG, kOH,
    kAA, kAR, kAT, kRT, kCI, kEA, kER, kRA, kRR, kEW, kWG, kPM, kEP, kFP, kFT, kPW, kPT, kWU, kBZ,
    kBR, kIW, kRO, kPS, kSI, kSR, kDI, kDR, kSL, kLO, kCP, kES, kCS, kCA, kSS, kSA, kAC, kSD, kDT,
};

namespace {

using Op = Interpreter::Op;

constexpr unsigned char kEtx = 0x03;
constexpr size_t kMaxKeptNumbers = 64;
constexpr double kWholeLimit = 1e15;
constexpr double kFractionScaleLimit = 1e12;

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A parameter taken as a whole number, kept within int's range (a file may give any number).
int whole(double v) { return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); }

using namespace detail;

struct Name {
    char a, b;
    Op op;
};
constexpr auto kNames = std::to_array<Name>({
    {'I', 'N', Op::kIN}, {'D', 'F', Op::kDF}, {'S', 'C', Op::kSC}, {'I', 'P', Op::kIP},
    {'I', 'R', Op::kIR}, {'P', 'U', Op::kPU}, {'P', 'D', Op::kPD}, {'P', 'A', Op::kPA},
    {'P', 'R', Op::kPR}, {'S', 'P', Op::kSP}, {'V', 'S', Op::kVS}, {'L', 'T', Op::kLT},
    {'F', 'R', Op::kFR}, {'P', 'G', Op::kPG}, {'O', 'H', Op::kOH}, {'A', 'A', Op::kAA},
    {'A', 'R', Op::kAR}, {'A', 'T', Op::kAT}, {'R', 'T', Op::kRT}, {'C', 'I', Op::kCI},
    {'E', 'A', Op::kEA}, {'E', 'R', Op::kER}, {'R', 'A', Op::kRA}, {'R', 'R', Op::kRR},
    {'E', 'W', Op::kEW}, {'W', 'G', Op::kWG}, {'P', 'M', Op::kPM}, {'E', 'P', Op::kEP},
    {'F', 'P', Op::kFP}, {'F', 'T', Op::kFT}, {'P', 'W', Op::kPW}, {'P', 'T', Op::kPT},
    {'W', 'U', Op::kWU}, {'B', 'Z', Op::kBZ}, {'B', 'R', Op::kBR}, {'I', 'W', Op::kIW},
    {'R', 'O', Op::kRO}, {'P', 'S', Op::kPS}, {'S', 'I', Op::kSI}, {'S', 'R', Op::kSR},
    {'D', 'I', Op::kDI}, {'D', 'R', Op::kDR}, {'S', 'L', Op::kSL}, {'L', 'O', Op::kLO},
    {'C', 'P', Op::kCP}, {'E', 'S', Op::kES}, {'C', 'S', Op::kCS}, {'C', 'A', Op::kCA},
    {'S', 'S', Op::kSS}, {'S', 'A', Op::kSA}, {'A', 'C', Op::kAC}, {'S', 'D', Op::kSD},
});

// Set-up of the plotter, its answers to the computer, and rendering details that change
// nothing a pen draws: passed over in silence.
constexpr auto kHarmless = std::to_array<const char*>({
    "BP", "EC", "NR", "AF", "AH", "TR", "LA", "MC", "PP", "QL", "NP", "CR", "OA", "OC", "OD",
    "OE", "OF", "OG", "OI", "OL", "OO", "OP", "OS", "OT", "OW", "CT", "SV", "TD", "SB", "CF",
    "IV", "AD", "RP", "PC", "NR", "MG", "ST", "KY", "GM", "IM", "AS", "FS", "GP", "EX",
});

}  // namespace

Interpreter::Interpreter(Sink& sink, Setup setup) : sink_(sink), setup_(setup), paper_(setup.paper) {
    reset(true);
}

void Interpreter::feed(std::string_view data) {
    for (char c : data) feed(static_cast<unsigned char>(c));
}

void Interpreter::feed(unsigned char c) {
    // Escapes may stand anywhere, except inside a label's text where ESC cannot appear.
    if (state_ != State::kLabel && escapes_.take(c)) return;
    feed_data(c);
}

void Interpreter::finish() {
    switch (state_) {
    case State::kParams:
        close_number();
        end_instruction();
        break;
    case State::kMnemonic:
        name(std::string("the stray letter '") + first_ + "'");
        break;
    case State::kLabel:
        draw_label(text_);
        text_.clear();
        break;
    default:
        break;
    }
    state_ = State::kIdle;
    settle_dot();
}

void Interpreter::feed_data(unsigned char c) {
    switch (state_) {
    case State::kIdle:
        if (is_letter(c)) {
            first_ = upper(c);
            state_ = State::kMnemonic;
        }
        return;
    case State::kMnemonic:
        if (is_letter(c)) {
            begin_instruction(first_, upper(c));
        } else {
            name(std::string("the stray letter '") + first_ + "'");
            state_ = State::kIdle;
            feed_data(c);
        }
        return;
    case State::kParams:
        param_char(c);
        return;
    case State::kLabel:
        label_char(c);
        return;
    case State::kTerminator:
        if (c == ';') {
            terminator_ = kEtx;
            terminator_printed_ = false;
            state_ = State::kIdle;
            return;
        }
        // Neither NUL, LF, ESC nor ';' can end a label; DT ignores them.
        if (c == 0 || c == '\n' || c == 0x1B) return;
        terminator_ = c;
        terminator_printed_ = false;
        op_ = Op::kDT;  // an optional mode, then ';'
        state_ = State::kParams;
        scan_ = {};
        numbers_.clear();
        return;
    case State::kSymbol:
        symbol_ = c == ';' ? 0 : c;
        state_ = c == ';' ? State::kIdle : State::kParams;
        op_ = Op::kHarmless;
        scan_ = {};
        numbers_.clear();
        return;
    case State::kEncoded:
        encoded_char(c);
        return;
    case State::kQuoted:
        // CO "text": the comment ends at its closing quote (or at ';' when none was opened).
        if (c == '"') {
            if (quote_open_) state_ = State::kIdle;
            quote_open_ = !quote_open_;
        } else if (!quote_open_ && c != ' ' && c != ',') {
            state_ = State::kIdle;
            feed_data(c);
        }
        return;
    case State::kText:
        // Text of an instruction that is not drawn (WD, BL): runs to the label terminator.
        if (c == terminator_) state_ = State::kIdle;
        return;
    }
}

void Interpreter::begin_instruction(char a, char b) {
    second_ = b;
    const std::string m{a, b};
    if (m == "LB") {
        settle_dot();
        text_.clear();
        state_ = State::kLabel;
        return;
    }
    if (m == "PE") {
        settle_dot();
        state_ = State::kEncoded;
        pe_seven_bit_ = pe_pen_up_next_ = pe_absolute_next_ = pe_have_x_ = false;
        pe_wants_ = PeWants::kCoordinate;
        pe_fraction_bits_ = 0;
        pe_value_ = 0;
        pe_shift_ = 0;
        return;
    }
    if (m == "DT") {
        state_ = State::kTerminator;
        return;
    }
    if (m == "SM") {
        state_ = State::kSymbol;
        return;
    }
    if (m == "CO") {
        state_ = State::kQuoted;
        quote_open_ = false;
        return;
    }
    if (m == "WD" || m == "BL") {
        name(m == "WD" ? "WD (text for the plotter's display)" : "BL (buffered labels)");
        state_ = State::kText;
        return;
    }
    op_ = Op::kUnknown;
    for (const Name& n : kNames)
        if (n.a == a && n.b == b) op_ = n.op;
    if (op_ == Op::kUnknown) {
        for (const char* h : kHarmless)
            if (m == h) op_ = Op::kHarmless;
        if (op_ == Op::kUnknown) name(m + " (unknown)");
    }
    state_ = State::kParams;
    scan_ = {};
    numbers_.clear();
    pair_pending_ = false;
    switch (op_) {
    case Op::kPU:
        settle_dot();
        if (!polygon_) lift();
        down_ = false;
        break;
    case Op::kPD:
        if (!down_ && !polygon_) dot_pending_ = true;
        down_ = true;
        break;
    case Op::kPA:
        absolute_ = true;
        break;
    case Op::kPR:
        absolute_ = false;
        break;
    default:
        break;
    }
}

void Interpreter::param_char(unsigned char c) {
    if (is_digit(c)) {
        scan_.open = scan_.digits = true;
        const int d = c - '0';
        if (scan_.fraction) {
            if (scan_.frac_scale < kFractionScaleLimit) {
                scan_.frac = scan_.frac * 10 + d;
                scan_.frac_scale *= 10;
            }
        } else {
            scan_.whole = std::min(scan_.whole * 10 + d, kWholeLimit);
        }
        return;
    }
    if (c == '.') {
        if (scan_.fraction) close_number();
        scan_.open = scan_.fraction = true;
        return;
    }
    if (c == '+' || c == '-') {  // a sign also separates numbers
        close_number();
        scan_.open = true;
        scan_.negative = c == '-';
        return;
    }
    if (c == ';') {
        close_number();
        end_instruction();
        return;
    }
    if (is_letter(c)) {
        // Instructions need no terminator: the next mnemonic ends them.
        close_number();
        end_instruction();
        first_ = upper(c);
        state_ = State::kMnemonic;
        return;
    }
    close_number();  // commas, blanks, line ends and stray bytes separate numbers
}

void Interpreter::close_number() {
    const NumberScan s = scan_;
    scan_ = {};
    if (!s.open || !s.digits) return;
    const double magnitude = s.whole + s.frac / s.frac_scale;
    number_done(s.negative ? -magnitude : magnitude);
}

void Interpreter::number_done(double v) {
    switch (op_) {
    case Op::kPU:
    case Op::kPD:
    case Op::kPA:
    case Op::kPR:
        if (!pair_pending_) {
            pair_x_ = v;
            pair_pending_ = true;
            return;
        }
        pair_pending_ = false;
        pair(pair_x_, v);
        return;
    case Op::kBZ:
    case Op::kBR:
        numbers_.push_back(v);
        if (numbers_.size() == 6) {
            bezier(numbers_.data(), op_ == Op::kBR);
            numbers_.clear();
        }
        return;
    default:
        if (numbers_.size() < kMaxKeptNumbers) numbers_.push_back(v);
        return;
    }
}

double Interpreter::chord_of(size_t index) const {
    return numbers_.size() > index ? numbers_[index] : chord_;
}

void Interpreter::end_instruction() {
    state_ = State::kIdle;
    const std::vector<double>& p = numbers_;
    const size_t n = p.size();
    auto at = [&](size_t i, double otherwise) { return n > i ? p[i] : otherwise; };
    switch (op_) {
    case Op::kUnknown:
    case Op::kHarmless:
        break;
    case Op::kIN:
        settle_dot();
        lift();
        reset(true);
        break;
    case Op::kDF:
        reset(false);
        break;
    case Op::kPU:
    case Op::kPD:
    case Op::kPA:
    case Op::kPR:
        if (pair_pending_) name(std::string{first_, second_} + " with an odd count of coordinates (the last one)");
        break;
    case Op::kSC:
        std::copy(p.begin(), p.begin() + static_cast<long>(std::min<size_t>(n, 7)), sc_params_);
        sc_count_ = std::min<size_t>(n, 7);
        set_scaling();
        break;
    case Op::kIP:
    case Op::kIR: {
        if (n == 0) {
            default_p1p2();
        } else {
            Point a{at(0, 0), at(1, 0)}, b;
            const bool two = n >= 4;
            if (two) b = {p[2], p[3]};
            if (op_ == Op::kIR) {
                const Window w = paper_window();
                auto place = [&](Point q) {
                    return Point{w.x1 + (w.x2 - w.x1) * q.x / 100, w.y1 + (w.y2 - w.y1) * q.y / 100};
                };
                a = place(a);
                if (two) b = place(b);
            }
            if (n == 1) break;
            const Point size{p2_.x - p1_.x, p2_.y - p1_.y};
            p1_ = clamp_point(a);
            p2_ = two ? clamp_point(b) : clamp_point({p1_.x + size.x, p1_.y + size.y});
        }
        set_scaling();  // scaling follows P1 and P2
        send_line_type();
        break;
    }
    case Op::kSP: {
        const double v = n == 0 ? 0 : std::trunc(p[0]);
        if (v >= 0 && v <= kMaxPen) {
            settle_dot();
            pen_ = static_cast<int>(v);
            sink_.select_pen(pen_);
        }
        break;
    }
    case Op::kVS:
        if (n > 1) name("VS for one pen (taken for every pen)");
        sink_.pen_speed(n == 0 ? 0 : std::max(0.0, p[0]));
        break;
    case Op::kLT:
        if (n == 0) {
            style_.solid = true;
        } else {
            const double t = std::trunc(p[0]);
            if (std::fabs(t) > 8) {
                name("LT" + std::to_string(static_cast<long long>(std::clamp(t, -1e9, 1e9))) + " (no such line type)");
                break;
            }
            if (n >= 2) {
                if (!(p[1] > 0 && p[1] <= 100)) break;
                style_.percent = p[1];
            }
            style_.solid = false;
            style_.pattern = static_cast<int>(t);
        }
        send_line_type();
        break;
    case Op::kFR:
        settle_dot();
        sink_.advance_frame();
        break;
    case Op::kPG:
        settle_dot();
        lift();
        sink_.advance_page();
        break;
    case Op::kOH:
        sink_.query_clip();
        break;
    case Op::kAA:
    case Op::kAR: {
        if (n < 3) break;
        Point c{p[0], p[1]};
        if (op_ == Op::kAR) {
            const Point u = plotter_to_user(cur_);
            c = {u.x + p[0], u.y + p[1]};
        }
        arc(c, p[2], chord_of(3));
        break;
    }
    case Op::kAT:
    case Op::kRT: {
        if (n < 4) break;
        Point m{p[0], p[1]}, e{p[2], p[3]};
        if (op_ == Op::kRT) {
            const Point u = plotter_to_user(cur_);
            m = {u.x + m.x, u.y + m.y};
            e = {u.x + e.x, u.y + e.y};
        }
        three_point_arc(m, e, chord_of(4));
        break;
    }
    case Op::kCI:
        if (n >= 1) circle(p[0], chord_of(1));
        break;
    case Op::kEA:
    case Op::kER:
    case Op::kRA:
    case Op::kRR: {
        if (n < 2) break;
        Point corner{p[0], p[1]};
        if (op_ == Op::kER || op_ == Op::kRR) {
            const Point u = plotter_to_user(cur_);
            corner = {u.x + p[0], u.y + p[1]};
        }
        rectangle(corner, op_ == Op::kRA || op_ == Op::kRR);
        break;
    }
    case Op::kEW:
    case Op::kWG:
        if (n >= 3) wedge(p[0], p[1], p[2], chord_of(3), op_ == Op::kWG);
        break;
    case Op::kPM:
        polygon_mode(n == 0 ? 0 : whole(p[0]));
        break;
    case Op::kEP:
        edge_polygon();
        break;
    case Op::kFP:
        fill_rings(n >= 1 && std::trunc(p[0]) == 1);
        break;
    case Op::kFT: {
        const int type = n == 0 ? 1 : whole(p[0]);
        if (type == 1 || type == 2 || type == 3 || type == 4 || type == 10 || type == 11) {
            fill_type_ = type;
            fill_spacing_ = at(1, 0);
            fill_angle_ = at(2, 0);
            if (type == 11) name("FT11 (user fill patterns, filled solid)");
        }
        break;
    }
    case Op::kPW:
        if (n > 1) name("PW for one pen (taken for every pen)");
        pen_width_ = n == 0 ? (width_relative_ ? 0.1 : kDefaultPenMm) : p[0];
        break;
    case Op::kPT:
        pen_width_ = n == 0 ? 0.3 : p[0];
        width_relative_ = false;
        break;
    case Op::kWU:
        width_relative_ = n >= 1 && std::trunc(p[0]) == 1;
        pen_width_ = width_relative_ ? 0.1 : kDefaultPenMm;
        break;
    case Op::kBZ:
    case Op::kBR:
        if (!numbers_.empty()) name(std::string{first_, second_} + " with an incomplete curve (left out)");
        break;
    case Op::kIW:
        if (n >= 4) {
            const Point a = user_to_plotter(p[0], p[1]), b = user_to_plotter(p[2], p[3]);
            window_ = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
            window_on_ = true;
        } else if (n == 0) {
            window_on_ = false;
        }
        break;
    case Op::kRO: {
        const int r = n == 0 ? 0 : whole(p[0]);
        if (r == 0 || r == 90 || r == 180 || r == 270) {
            rotation_ = r;
            default_p1p2();
            window_on_ = false;
            set_scaling();
        } else {
            name("RO other than 0, 90, 180 or 270");
        }
        break;
    }
    case Op::kPS:
        if (n >= 1 && p[0] > 0) {
            const double width = n >= 2 && p[1] > 0 ? p[1] : paper_.y2 - paper_.y1;
            paper_ = {paper_.x1, paper_.y1, clamp_coordinate(paper_.x1 + p[0]),
                      clamp_coordinate(paper_.y1 + width)};
        } else if (n == 0) {
            paper_ = setup_.paper;
        }
        default_p1p2();
        window_on_ = false;
        set_scaling();
        break;
    case Op::kSI:
    case Op::kSR:
        size_relative_ = op_ == Op::kSR;
        if (n >= 2) {
            size_w_ = p[0];
            size_h_ = p[1];
        } else {
            size_relative_ = true;
            size_w_ = 0.75;
            size_h_ = 1.5;
            if (op_ == Op::kSI) name("SI without a size (the relative default used)");
        }
        break;
    case Op::kDI:
    case Op::kDR:
        if (n >= 2 && (p[0] != 0 || p[1] != 0)) {
            run_ = p[0];
            rise_ = p[1];
            direction_relative_ = op_ == Op::kDR;
        } else if (n == 0) {
            run_ = 1;
            rise_ = 0;
            direction_relative_ = op_ == Op::kDR;
        }
        cr_point_ = cur_;
        break;
    case Op::kSL:
        slant_ = n == 0 ? 0 : std::clamp(p[0], -1e3, 1e3);
        break;
    case Op::kLO: {
        const int o = n == 0 ? 1 : whole(p[0]);
        if ((o >= 1 && o <= 9) || (o >= 11 && o <= 19)) origin_ = o;
        else if (o == 21) origin_ = 1;
        break;
    }
    case Op::kCP:
        character_plot();
        break;
    case Op::kES:
        extra_w_ = std::clamp(at(0, 0), -100.0, 100.0);
        extra_h_ = std::clamp(at(1, 0), -100.0, 100.0);
        break;
    case Op::kCS:
    case Op::kCA: {
        const int set = n == 0 ? 0 : whole(p[0]);
        (op_ == Op::kCS ? standard_set_ : alternate_set_) = set;
        break;
    }
    case Op::kSS:
        alternate_ = false;
        break;
    case Op::kSA:
        alternate_ = true;
        break;
    case Op::kAC:
        anchor_ = n >= 2 ? user_to_plotter(p[0], p[1]) : Point{};
        break;
    case Op::kSD:
        for (size_t i = 0; i + 1 < n; i += 2) {
            if (std::trunc(p[i]) == 7 && std::trunc(p[i + 1]) != 48)
                name("typefaces other than the stick font (drawn in the stick font)");
        }
        break;
    case Op::kDT:
        terminator_printed_ = n >= 1 && std::trunc(p[0]) == 0;
        break;
    }
}

// ---- motions

void Interpreter::pair(double x, double y) {
    const Point to = absolute_ ? user_to_plotter(x, y) : [&] {
        const Point d = user_delta(x, y);
        return clamp_point({cur_.x + d.x, cur_.y + d.y});
    }();
    motion(to);
    if (symbol_ != 0) draw_symbol();
}

void Interpreter::motion(Point to) {
    to = clamp_point(to);
    if (polygon_) {
        if (ring_closed_ || rings_.empty()) {
            // After PM1 the next point starts the next ring: no edge leads into it.
            rings_.push_back({Vertex{to, false}});
            ring_closed_ = false;
            cur_ = to;
            return;
        }
        rings_.back().push_back({to, down_});
        cur_ = to;
        return;
    }
    dot_pending_ = false;
    if (down_) stroke(cur_, to);
    else travel(to);
    cur_ = to;
    cr_point_ = to;
}

// A move the file makes with the pen up is made as it stands (skipped when the pen is there).
void Interpreter::travel(Point to) {
    if (window_on_ && (to.x < window_.x1 || to.x > window_.x2 || to.y < window_.y1 || to.y > window_.y2)) return;
    const Point p = clamp_point(to_paper(to));
    if (!out_down_ && std::fabs(out_at_.x - p.x) < 1e-6 && std::fabs(out_at_.y - p.y) < 1e-6) return;
    sink_.move_to(p);
    out_down_ = false;
    out_at_ = p;
}

// A pen lowered and raised again in one place leaves a dot.
void Interpreter::settle_dot() {
    if (!dot_pending_) return;
    dot_pending_ = false;
    stroke(cur_, cur_);
}

void Interpreter::stroke(Point a, Point b) {
    if (window_on_ && !clip_segment(window_, a, b)) return;
    // Rotation and fill strokes may carry a point a little past the limit: back inside it.
    const Point pa = clamp_point(to_paper(a)), pb = clamp_point(to_paper(b));
    if (!(std::fabs(out_at_.x - pa.x) < 1e-6 && std::fabs(out_at_.y - pa.y) < 1e-6)) sink_.move_to(pa);
    sink_.draw_to(pb);
    out_down_ = true;
    out_at_ = pb;
}

void Interpreter::trace(const std::vector<Point>& pts) {
    for (size_t i = 1; i < pts.size(); ++i) stroke(pts[i - 1], pts[i]);
}

void Interpreter::lift() {
    if (!out_down_) return;
    sink_.lift();
    out_down_ = false;
}

Point Interpreter::to_paper(Point p) const {
    const Window& w = paper_;
    switch (rotation_) {
    case 90:
        return {w.x1 + w.x2 - p.y, p.x};
    case 180:
        return {w.x1 + w.x2 - p.x, w.y1 + w.y2 - p.y};
    case 270:
        return {p.y, w.y1 + w.y2 - p.x};
    default:
        return p;
    }
}

// ---- scaling

void Interpreter::reset(bool whole) {
    scaled_ = false;
    sc_count_ = 0;
    absolute_ = true;
    style_ = {};
    style_.period = 0;
    chord_ = kDefaultChordDegrees;
    polygon_ = false;
    rings_.clear();
    fill_type_ = 1;
    fill_spacing_ = fill_angle_ = 0;
    anchor_ = {};
    pen_width_ = kDefaultPenMm;
    width_relative_ = false;
    size_relative_ = true;
    size_w_ = 0.75;
    size_h_ = 1.5;
    direction_relative_ = false;
    run_ = 1;
    rise_ = 0;
    slant_ = 0;
    origin_ = 1;
    extra_w_ = extra_h_ = 0;
    terminator_ = kEtx;
    terminator_printed_ = false;
    standard_set_ = alternate_set_ = 0;
    alternate_ = false;
    symbol_ = 0;
    window_on_ = false;
    if (whole) {
        down_ = false;
        rotation_ = 0;
        paper_ = setup_.paper;
        default_p1p2();
        cur_ = cr_point_ = {};
    }
    if (started_) send_line_type();
    started_ = true;
}

void Interpreter::default_p1p2() {
    const Window w = paper_window();
    p1_ = {w.x1, w.y1};
    p2_ = {w.x2, w.y2};
}

Window Interpreter::paper_window() const {
    if (rotation_ == 90 || rotation_ == 270) return {paper_.y1, paper_.x1, paper_.y2, paper_.x2};
    return paper_;
}

double Interpreter::diagonal() const { return std::hypot(p2_.x - p1_.x, p2_.y - p1_.y); }

void Interpreter::set_scaling() {
    const size_t n = sc_count_;
    const double* q = sc_params_;
    if (n == 0) {
        scaled_ = false;
        return;
    }
    if (n < 4) return;
    const double type = n >= 5 ? std::trunc(q[4]) : 0;
    if (type != 0 && type != 1 && type != 2) return;
    const double x1 = q[0], x2 = q[1], y1 = q[2], y2 = q[3];
    const double width = p2_.x - p1_.x, height = p2_.y - p1_.y;
    double bx, by;
    if (type == 2) {
        // Point factor: x1,y1 at P1, and plotter units per user unit.
        if (x2 == 0 || y2 == 0) return;
        bx = x2;
        by = y2;
    } else {
        if (x2 == x1 || y2 == y1) return;
        bx = width / (x2 - x1);
        by = height / (y2 - y1);
        if (type == 1) {
            const double s = std::min(std::fabs(bx), std::fabs(by));
            bx = std::copysign(s, bx);
            by = std::copysign(s, by);
        }
    }
    double ax = p1_.x - x1 * bx, ay = p1_.y - y1 * by;
    if (type == 1) {
        // Isotropic: the user box sits in P1-P2 by the left and bottom percentages (50 unless given).
        const double left = n >= 6 ? std::clamp(q[5], 0.0, 100.0) : 50.0;
        const double bottom = n >= 7 ? std::clamp(q[6], 0.0, 100.0) : 50.0;
        ax += (width - (x2 - x1) * bx) * left / 100;
        ay += (height - (y2 - y1) * by) * bottom / 100;
    }
    if (!std::isfinite(ax) || !std::isfinite(bx) || !std::isfinite(ay) || !std::isfinite(by) || bx == 0 ||
        by == 0)
        return;
    scaled_ = true;
    sc_ax_ = ax;
    sc_bx_ = bx;
    sc_ay_ = ay;
    sc_by_ = by;
}

Point Interpreter::user_to_plotter(double ux, double uy) const {
    if (!scaled_) return clamp_point({ux, uy});
    return clamp_point({sc_ax_ + sc_bx_ * ux, sc_ay_ + sc_by_ * uy});
}

Point Interpreter::user_delta(double dx, double dy) const {
    if (!scaled_) return {dx, dy};
    return {sc_bx_ * dx, sc_by_ * dy};
}

Point Interpreter::plotter_to_user(Point p) const {
    if (!scaled_) return p;
    return {(p.x - sc_ax_) / sc_bx_, (p.y - sc_ay_) / sc_by_};
}

void Interpreter::send_line_type() {
    style_.period = diagonal() * style_.percent / 100;
    sink_.line_type(style_);
}

void Interpreter::name(const std::string& what) {
    if (named_.size() < 64 && named_.insert(what).second) sink_.not_drawn(what);
}

}  // namespace kora::hpgl
