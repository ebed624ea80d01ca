// SPDX-License-Identifier: MIT
#include "interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "figures.h"
#include "line_types.h"
#include "units.h"

namespace kora::hpgl {

namespace detail {

// How an instruction's parameters are read.
enum class Reads : uint8_t {
    // At most kMaxKeptNumbers are kept; the handler sees them in one call at the end.
    kNumbers,     // kept until the instruction ends
    kPairs,       // x,y pairs, each carried out as it is read
    kCurves,      // Bezier curves, six numbers each
    kLabel,       // text up to the label terminator
    kEncoded,     // encoded polyline data up to ';'
    kTerminator,  // DT: the terminator character, then numbers
    kSymbol,      // SM: the symbol character, then numbers
    kQuoted,      // CO: a quoted comment
    kText,        // text up to the label terminator that is not drawn
};

// One row of the table. The states for labels, quoted comments and undrawn text do not pass
// through end_instruction, so those kinds hang their handler on start instead of end.
struct Instruction {
    using Start = void (Interpreter::*)();
    using Handler = void (Interpreter::*)(std::span<const double>);
    // Two letters and a closing NUL, so that a string_view can be made from it directly.
    char mnemonic[3];
    Reads reads;
    Start start;     // as the mnemonic is read
    Handler each;    // for each pair or curve (kPairs, kCurves)
    Handler end;     // as the instruction ends; none: passed over in silence
};

// How many numbers make one call of the each handler; 0 means the numbers are kept for the end
// handler.
constexpr size_t group_of(Reads r) { return r == Reads::kPairs ? 2 : r == Reads::kCurves ? 6 : 0; }

struct InstructionTable {
    using I = Interpreter;
    // In order of mnemonic. Those without a handler set up the plotter, ask it something or
    // choose rendering details that change nothing a pen draws.
    static constexpr auto kAll = std::to_array<Instruction>({
    {"AA", Reads::kNumbers, nullptr, nullptr, &I::on_aa},
    {"AC", Reads::kNumbers, nullptr, nullptr, &I::on_ac},
    {"AD", Reads::kNumbers, nullptr, nullptr, &I::on_ad},
    {"AF", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"AH", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"AR", Reads::kNumbers, nullptr, nullptr, &I::on_ar},
    {"AS", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"AT", Reads::kNumbers, nullptr, nullptr, &I::on_at},
    {"BL", Reads::kText, &I::on_bl_start, nullptr, nullptr},
    {"BP", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"BR", Reads::kCurves, nullptr, &I::on_br, &I::on_curve_end},
    {"BZ", Reads::kCurves, nullptr, &I::on_bz, &I::on_curve_end},
    {"CA", Reads::kNumbers, nullptr, nullptr, &I::on_ca},
    {"CF", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"CI", Reads::kNumbers, nullptr, nullptr, &I::on_ci},
    {"CO", Reads::kQuoted, &I::on_co_start, nullptr, nullptr},
    {"CP", Reads::kNumbers, nullptr, nullptr, &I::on_cp},
    {"CR", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"CS", Reads::kNumbers, nullptr, nullptr, &I::on_cs},
    {"CT", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"DF", Reads::kNumbers, nullptr, nullptr, &I::on_df},
    {"DI", Reads::kNumbers, nullptr, nullptr, &I::on_di},
    {"DR", Reads::kNumbers, nullptr, nullptr, &I::on_dr},
    {"DT", Reads::kTerminator, nullptr, nullptr, &I::on_dt},
    {"EA", Reads::kNumbers, nullptr, nullptr, &I::on_ea},
    {"EC", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"EP", Reads::kNumbers, nullptr, nullptr, &I::on_ep},
    {"ER", Reads::kNumbers, nullptr, nullptr, &I::on_er},
    {"ES", Reads::kNumbers, nullptr, nullptr, &I::on_es},
    {"EW", Reads::kNumbers, nullptr, nullptr, &I::on_ew},
    {"EX", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"FP", Reads::kNumbers, nullptr, nullptr, &I::on_fp},
    {"FR", Reads::kNumbers, nullptr, nullptr, &I::on_fr},
    {"FS", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"FT", Reads::kNumbers, nullptr, nullptr, &I::on_ft},
    {"GM", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"GP", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"IM", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"IN", Reads::kNumbers, nullptr, nullptr, &I::on_in},
    {"IP", Reads::kNumbers, nullptr, nullptr, &I::on_ip},
    {"IR", Reads::kNumbers, nullptr, nullptr, &I::on_ir},
    {"IV", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"IW", Reads::kNumbers, nullptr, nullptr, &I::on_iw},
    {"KY", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"LA", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"LB", Reads::kLabel, &I::on_lb_start, nullptr, nullptr},
    {"LO", Reads::kNumbers, nullptr, nullptr, &I::on_lo},
    {"LT", Reads::kNumbers, nullptr, nullptr, &I::on_lt},
    {"MC", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"MG", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"NP", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"NR", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OA", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OC", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OD", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OE", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OF", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OG", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OH", Reads::kNumbers, nullptr, nullptr, &I::on_oh},
    {"OI", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OL", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OO", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OP", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OS", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OT", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"OW", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"PA", Reads::kPairs, &I::on_pa_start, &I::on_pair, &I::on_pair_end},
    {"PC", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"PD", Reads::kPairs, &I::on_pd_start, &I::on_pair, &I::on_pair_end},
    {"PE", Reads::kEncoded, &I::on_pe_start, nullptr, nullptr},
    {"PG", Reads::kNumbers, nullptr, nullptr, &I::on_pg},
    {"PM", Reads::kNumbers, nullptr, nullptr, &I::on_pm},
    {"PP", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"PR", Reads::kPairs, &I::on_pr_start, &I::on_pair, &I::on_pair_end},
    {"PS", Reads::kNumbers, nullptr, nullptr, &I::on_ps},
    {"PT", Reads::kNumbers, nullptr, nullptr, &I::on_pt},
    {"PU", Reads::kPairs, &I::on_pu_start, &I::on_pair, &I::on_pair_end},
    {"PW", Reads::kNumbers, nullptr, nullptr, &I::on_pw},
    {"QL", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"RA", Reads::kNumbers, nullptr, nullptr, &I::on_ra},
    {"RO", Reads::kNumbers, nullptr, nullptr, &I::on_ro},
    {"RP", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"RR", Reads::kNumbers, nullptr, nullptr, &I::on_rr},
    {"RT", Reads::kNumbers, nullptr, nullptr, &I::on_rt},
    {"SA", Reads::kNumbers, nullptr, nullptr, &I::on_sa},
    {"SB", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"SC", Reads::kNumbers, nullptr, nullptr, &I::on_sc},
    {"SD", Reads::kNumbers, nullptr, nullptr, &I::on_sd},
    {"SI", Reads::kNumbers, nullptr, nullptr, &I::on_si},
    {"SL", Reads::kNumbers, nullptr, nullptr, &I::on_sl},
    {"SM", Reads::kSymbol, nullptr, nullptr, nullptr},
    {"SP", Reads::kNumbers, nullptr, nullptr, &I::on_sp},
    {"SR", Reads::kNumbers, nullptr, nullptr, &I::on_sr},
    {"SS", Reads::kNumbers, nullptr, nullptr, &I::on_ss},
    {"ST", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"SV", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"TD", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"TR", Reads::kNumbers, nullptr, nullptr, nullptr},
    {"UL", Reads::kNumbers, nullptr, nullptr, &I::on_ul},
    {"VS", Reads::kNumbers, nullptr, nullptr, &I::on_vs},
    {"WD", Reads::kText, &I::on_wd_start, nullptr, nullptr},
    {"WG", Reads::kNumbers, nullptr, nullptr, &I::on_wg},
    {"WU", Reads::kNumbers, nullptr, nullptr, &I::on_wu},
    });

    // Evaluated at compile time by the static_assert below. The comparison with the row before is
    // strict, so a repeated mnemonic fails as well as a misplaced one.
    static constexpr bool in_order() {
        for (size_t i = 0; i < kAll.size(); ++i) {
            const std::string_view m = kAll[i].mnemonic;
            if (m.size() != 2 || m[0] < 'A' || m[0] > 'Z' || m[1] < 'A' || m[1] > 'Z') return false;
            if (i > 0 && !(std::string_view(kAll[i - 1].mnemonic) < m)) return false;
        }
        return true;
    }

    // lower_bound gives the first row not less than the key, which need not be a match: looking
    // for AB lands on AC, and the comparison afterwards turns that into nullptr.
    static const Instruction* find(char a, char b) {
        const char m[3] = {a, b, 0};
        const auto* it = std::lower_bound(kAll.begin(), kAll.end(), std::string_view(m),
                                          [](const Instruction& i, std::string_view k) { return i.mnemonic < k; });
        return it != kAll.end() && std::string_view(it->mnemonic) == m ? it : nullptr;
    }
};

// A mnemonic listed twice or out of order would make the binary search miss instructions.
static_assert(InstructionTable::in_order(), "instructions: two capital letters each, sorted, unique");

}  // namespace detail

namespace {

constexpr unsigned char kEtx = 0x03;
// Bounds the memory one instruction can take, however many numbers follow it. Pairs and curves do
// not need it, since their numbers are cleared after each group.
constexpr size_t kMaxKeptNumbers = 64;
// Ceiling for the part before the decimal point. It keeps a long run of digits finite and lies
// below 2^53, so whole numbers up to it are exact in a double.
constexpr double kWholeLimit = 1e15;
// Once the fraction's scale reaches this, further decimals are consumed but no longer change the
// value.
constexpr double kFractionScaleLimit = 1e12;
// Longest pattern LT takes in millimetres: a pattern longer than any sheet is a solid line.
constexpr double kMaxPatternMm = 1e6;

// Plain ASCII ranges, so the result does not depend on the locale and bytes above 127 are not
// letters.
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads an optional parameter: the given default stands in when the instruction had too few
// numbers.
double at(std::span<const double> p, size_t i, double otherwise) { return p.size() > i ? p[i] : otherwise; }

using namespace detail;

}  // namespace

Interpreter::Interpreter(Sink& sink, Setup setup) : sink_(sink), setup_(setup), paper_(setup.paper) {
    reset(true);
}

// The whole parse state lives in members, so a caller may split the data anywhere, even inside a
// number or a mnemonic.
void Interpreter::feed(std::string_view data) {
    for (char c : data) feed(static_cast<unsigned char>(c));
}

void Interpreter::feed(unsigned char c) {
    // Escapes may stand anywhere, except inside a label's text where ESC cannot appear.
    if (state_ != State::kLabel && escapes_.take(c)) return;
    // Reached for bytes that the escape reader did not claim, and for each byte of a label.
    feed_data(c);
}

// Ends the input as if a terminator had come: PA100,200 at the very end still moves, and a label
// without its terminator is still drawn.
void Interpreter::finish() {
    switch (state_) {
    case State::kParams:
        // The last number has no separator after it, so it must be closed before the handler looks
        // at the numbers.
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
    // Comes after the last instruction has run, so that a closing PD with no motion still leaves
    // its dot.
    settle_dot();
}

// One step of the state machine. Where a byte ends one thing and may begin the next, the state is
// changed first and the byte is fed again.
void Interpreter::feed_data(unsigned char c) {
    switch (state_) {
    case State::kIdle:
        // Between instructions everything but a letter is skipped, including the ';' left over
        // after an instruction that ended by itself.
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
            // The byte is not part of a mnemonic, but it is judged once more from the idle state.
            // That state does not feed again, so the recursion is one level deep.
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
        // DT followed directly by ';' restores ETX and is finished here; on_dt is not called.
        if (c == ';') {
            terminator_ = kEtx;
            terminator_printed_ = false;
            state_ = State::kIdle;
            return;
        }
        // Neither NUL, LF, ESC nor ';' can end a label; DT ignores them.
        if (c == 0 || c == '\n' || c == 0x1B) return;
        // The character is stored at once and never enters numbers_, so on_dt receives just the
        // numbers that follow.
        terminator_ = c;
        terminator_printed_ = false;
        // An optional mode, then ';': DT's numbers.
        state_ = State::kParams;
        scan_ = {};
        numbers_.clear();
        return;
    case State::kSymbol:
        // Whatever byte follows SM is the symbol, even a letter or a digit; ';' switches symbols
        // off. A nonzero symbol_ makes pair() draw it after each motion.
        symbol_ = c == ';' ? 0 : c;
        state_ = c == ';' ? State::kIdle : State::kParams;
        scan_ = {};
        numbers_.clear();
        return;
    case State::kEncoded:
        encoded_char(c);
        return;
    case State::kQuoted:
        // CO "text": the comment ends at its closing quote (or at ';' when none was opened).
        if (c == '"') {
            // The first quote opens and the second ends the comment. The flip below runs both
            // times, so the flag is false again after the closing quote.
            if (quote_open_) state_ = State::kIdle;
            quote_open_ = !quote_open_;
        } else if (!quote_open_ && c != ' ' && c != ',') {
            // With no quote opened, the first byte other than a blank or comma ends the comment.
            // It is fed again because it may be the first letter of the next instruction.
            state_ = State::kIdle;
            feed_data(c);
        }
        return;
    case State::kText:
        // Text of an instruction that is not drawn (WD, BL): runs to the label terminator.
        if (c == terminator_) state_ = State::kIdle;
        // The terminator is the one DT sets, so DT also moves the end of these texts; letters and
        // ';' inside them are passed over.
        return;
    }
}

// Looks up the mnemonic and picks the state that reads its parameters. An unknown one is reported
// and read as plain numbers, which are consumed and then dropped because no handler is attached.
void Interpreter::begin_instruction(char a, char b) {
    instruction_ = InstructionTable::find(a, b);
    if (instruction_ == nullptr) name(std::string{a, b} + " (unknown)");
    switch (instruction_ != nullptr ? instruction_->reads : Reads::kNumbers) {
    case Reads::kNumbers:
    case Reads::kPairs:
    case Reads::kCurves:
        state_ = State::kParams;
        break;
    case Reads::kLabel:
        state_ = State::kLabel;
        break;
    case Reads::kEncoded:
        state_ = State::kEncoded;
        break;
    case Reads::kTerminator:
        state_ = State::kTerminator;
        break;
    case Reads::kSymbol:
        state_ = State::kSymbol;
        break;
    case Reads::kQuoted:
        state_ = State::kQuoted;
        break;
    case Reads::kText:
        state_ = State::kText;
        break;
    }
    scan_ = {};
    numbers_.clear();
    // Runs last, with the state set and the number buffers empty. PD thus has the pen down before
    // its first pair arrives.
    if (instruction_ != nullptr && instruction_->start != nullptr) (this->*instruction_->start)();
}

// Splits parameters into numbers byte by byte. For example, 10-20.5.25 gives 10, then -20.5 at the
// second point, then 0.25 when the next separator closes it.
void Interpreter::param_char(unsigned char c) {
    if (is_digit(c)) {
        scan_.open = scan_.digits = true;
        const int d = c - '0';
        if (scan_.fraction) {
            // The digit and the scale must stop together, or the fraction would come out with the
            // wrong magnitude.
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
        // A number has one decimal point, so a second one ends it and starts the next.
        if (scan_.fraction) close_number();
        scan_.open = scan_.fraction = true;
        return;
    }
    if (c == '+' || c == '-') {  // a sign also separates numbers
        // Closing comes first: it clears the scan, and would wipe the sign if that were noted
        // before it.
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
        // end_instruction sets the state to idle, so the mnemonic state has to be set after it.
        end_instruction();
        first_ = upper(c);
        state_ = State::kMnemonic;
        return;
    }
    // With no number open this does nothing, so a run of separators does not produce empty or zero
    // parameters.
    close_number();  // commas, blanks, line ends and stray bytes separate numbers
}

void Interpreter::close_number() {
    // The scan is copied and cleared before the number is passed on, because number_done may run a
    // handler and the next byte must find a fresh scan.
    const NumberScan s = scan_;
    scan_ = {};
    // A sign or a point without digits is not a number and is dropped, not taken as 0.
    if (!s.open || !s.digits) return;
    const double magnitude = s.whole + s.frac / s.frac_scale;
    number_done(s.negative ? -magnitude : magnitude);
}

// Routes a finished number. Plain ones are kept, and those beyond the limit dropped; pairs and
// curves run their handler as soon as a group is full, so PA1,2,3,4 calls on_pair twice.
void Interpreter::number_done(double v) {
    const size_t group = instruction_ != nullptr ? group_of(instruction_->reads) : 0;
    if (group == 0) {
        if (numbers_.size() < kMaxKeptNumbers) numbers_.push_back(v);
        return;
    }
    numbers_.push_back(v);
    if (numbers_.size() == group) {
        (this->*instruction_->each)(numbers_);
        // Clearing after each full group means that what remains at the end is an incomplete
        // group. The handler's span points into this buffer and must not be kept after the call.
        numbers_.clear();
    }
}

// An instruction's own chord parameter, if given at this position, otherwise the current chord_.
double Interpreter::chord_of(Params p, size_t index) const { return at(p, index, chord_); }

// Runs the end handler, if there is one, on whatever numbers remain. instruction_ stays set, so
// the handler can still ask for mnemonic(); the numbers are cleared when the next instruction
// begins.
void Interpreter::end_instruction() {
    state_ = State::kIdle;
    if (instruction_ != nullptr && instruction_->end != nullptr) (this->*instruction_->end)(numbers_);
}

std::string Interpreter::mnemonic() const { return instruction_ != nullptr ? instruction_->mnemonic : ""; }

// ---- the plotter's state

void Interpreter::on_in(Params) {
    // The dot and the lift belong to the old state: reset puts the current point at the origin and
    // drops the rotation and window the dot needs.
    settle_dot();
    lift();
    reset(true);
}

// Unlike IN, this keeps the pen's up or down state, the rotation, the paper, P1 and P2 and the
// current point.
void Interpreter::on_df(Params) { reset(false); }

void Interpreter::on_pu_start() {
    // Before the lift, so that PD;PU; leaves its dot at the current point while the pen is still
    // down.
    settle_dot();
    // While a polygon is recorded, PU and PD change just the flag stored with its points; the
    // output pen is left alone.
    if (!polygon_) lift();
    down_ = false;
}

// A dot is only pending when the pen goes from up to down. A motion cancels it, and a second PD in
// a row does not ask for another.
void Interpreter::on_pd_start() {
    if (!down_ && !polygon_) dot_pending_ = true;
    down_ = true;
}

// The mode is set even when no coordinates follow. PU and PD leave it alone, so after PR; the
// pairs of PD10,0 are relative.
void Interpreter::on_pa_start() { absolute_ = true; }
void Interpreter::on_pr_start() { absolute_ = false; }

// number_done calls this with exactly two numbers, so both can be read unchecked.
void Interpreter::on_pair(Params p) { pair(p[0], p[1]); }

void Interpreter::on_pair_end(Params p) {
    // Complete pairs have already been carried out; a single number left over moves nothing and is
    // reported.
    if (!p.empty()) name(mnemonic() + " with an odd count of coordinates (the last one)");
}

void Interpreter::on_sc(Params p) {
    // The parameters are kept, not just the resulting factors, so that scaling can be worked out
    // again when P1 and P2 move. A count of 0 turns scaling off.
    sc_count_ = std::min<size_t>(p.size(), 7);
    std::copy(p.begin(), p.begin() + static_cast<long>(sc_count_), sc_params_);
    set_scaling();
}

void Interpreter::on_ip(Params p) { place_p1p2(p, false); }
void Interpreter::on_ir(Params p) { place_p1p2(p, true); }

// IP and IR: P1 and P2 in plotter units, or in percent of the paper.
void Interpreter::place_p1p2(Params p, bool relative) {
    const size_t n = p.size();
    if (n == 0) {
        default_p1p2();
    } else {
        Point a{at(p, 0, 0), at(p, 1, 0)}, b;
        const bool two = n >= 4;
        if (two) b = {p[2], p[3]};
        // Percentages are of the paper as seen after rotation: on a window from 0 to 1000 in x, 50
        // becomes 500.
        if (relative) {
            const Window w = paper_window();
            auto place = [&](Point q) {
                return Point{w.x1 + (w.x2 - w.x1) * q.x / 100, w.y1 + (w.y2 - w.y1) * q.y / 100};
            };
            a = place(a);
            if (two) b = place(b);
        }
        // A single number is not a point: P1, P2 and the scaling stay as they were.
        if (n == 1) return;
        // Measured before p1_ is overwritten. When only P1 is given, P2 moves along with it: from
        // (0,0) and (100,50), IP10,10 gives (10,10) and (110,60).
        const Point size{p2_.x - p1_.x, p2_.y - p1_.y};
        p1_ = clamp_point(a);
        p2_ = two ? clamp_point(b) : clamp_point({p1_.x + size.x, p1_.y + size.y});
    }
    set_scaling();  // scaling follows P1 and P2
    // A pattern length given in percent depends on the P1-P2 diagonal, so the sink needs the new
    // period.
    send_line_type();
}

void Interpreter::on_sp(Params p) {
    const double v = p.empty() ? 0 : std::trunc(p[0]);
    if (v >= 0 && v <= kMaxPen) {
        // The pending dot belongs to the pen in use until now. A pen number outside 0 to kMaxPen
        // is ignored before this point.
        settle_dot();
        pen_ = static_cast<int>(v);
        sink_.select_pen(pen_);
    }
}

void Interpreter::on_vs(Params p) {
    if (p.size() > 1) name("VS for one pen (taken for every pen)");
    // Without a parameter, or with a negative speed, the sink gets 0.
    sink_.pen_speed(p.empty() ? 0 : std::max(0.0, p[0]));
}

// LT alone selects a solid line but keeps the pattern and its length. A rejected parameter returns
// before style_ is touched, and an omitted length keeps the previous one, so LT2,5 followed by LT3
// still uses 5.
void Interpreter::on_lt(Params p) {
    const size_t n = p.size();
    if (n == 0) {
        style_.solid = true;
    } else {
        const double t = std::trunc(p[0]);
        // Compared by magnitude, since negative types are valid too, and before the conversion to
        // int further down.
        if (std::fabs(t) > kLineTypes) {
            name("LT" + std::to_string(static_cast<long long>(std::clamp(t, -1e9, 1e9))) + " (no such line type)");
            return;
        }
        if (n >= 2) {
            // The pattern length: % of the P1-P2 diagonal, or with mode 1 millimetres.
            const double mode = n >= 3 ? std::trunc(p[2]) : 0;
            if (mode == 0 && !(p[1] > 0 && p[1] <= 100)) return;
            if (mode == 1 && !(p[1] > 0 && p[1] <= kMaxPatternMm)) return;
            if (mode != 0 && mode != 1) return;
            style_.percent = p[1];
            style_.in_mm = mode == 1;
        }
        style_.solid = false;
        style_.pattern = static_cast<int>(t);
    }
    send_line_type();
}

// UL index,gap1,...: the dashes and gaps of a pattern in % of its length; UL index alone the
// built-in pattern again, UL alone every one. A fixed and an adaptive type share a pattern.
void Interpreter::on_ul(Params p) {
    if (p.empty()) {
        user_patterns_ = {};
    } else {
        const int index = whole(p[0]);
        if (index == 0 || std::abs(index) > kLineTypes) {
            name("UL" + std::to_string(index) + " (no such line type)");
            return;
        }
        // Types count from 1 and the slots from 0, and the sign is dropped: UL3 and UL-3 both
        // write slot 2.
        UserPattern& u = user_patterns_[static_cast<size_t>(std::abs(index) - 1)];
        const Params gaps = p.subspan(1);
        if (gaps.size() > static_cast<size_t>(kMaxPatternElements)) {
            name("UL with more than 20 gaps (ignored)");
            return;
        }
        // Every gap is checked before the stored pattern is touched, so a rejected UL leaves the
        // old one in place.
        double sum = 0;
        for (double g : gaps) {
            if (!(g >= 0 && g <= 100)) return name("UL with a gap outside 0 to 100 (ignored)");
            sum += g;
        }
        if (!gaps.empty() && !(sum > 0)) return name("UL with a pattern of no length (ignored)");
        // With no gaps the count stays 0, which send_line_type takes as a return to the built-in
        // pattern. Gaps 10,10,20 sum to 40 and are stored as 0.25, 0.25 and 0.5.
        u = {};
        // Gaps that do not add up to 100 are taken in proportion.
        for (double g : gaps) u.elements[static_cast<size_t>(u.count++)] = g / sum;
    }
    // While the line is solid nothing needs sending; the next LT picks up the changed pattern.
    if (!style_.solid) send_line_type();
}

void Interpreter::on_fr(Params) {
    settle_dot();
    sink_.advance_frame();
}

void Interpreter::on_pg(Params) {
    settle_dot();
    lift();
    sink_.advance_page();
}

void Interpreter::on_oh(Params) { sink_.query_clip(); }

void Interpreter::on_iw(Params p) {
    if (p.size() >= 4) {
        const Point a = user_to_plotter(p[0], p[1]), b = user_to_plotter(p[2], p[3]);
        // The corners may come in either order, so they are sorted here. The window is kept in
        // plotter units, and a later SC does not move it.
        window_ = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        window_on_ = true;
    } else if (p.empty()) {
        // IW alone removes the window; one to three numbers leave it unchanged.
        window_on_ = false;
    }
}

void Interpreter::on_ro(Params p) {
    const int r = p.empty() ? 0 : whole(p[0]);
    if (r == 0 || r == 90 || r == 180 || r == 270) {
        // The order matters: the default P1 and P2 depend on the rotation, and the scaling on P1
        // and P2. The window is dropped because it was given in the old orientation.
        rotation_ = r;
        default_p1p2();
        window_on_ = false;
        set_scaling();
    } else {
        name("RO other than 0, 90, 180 or 270");
    }
}

void Interpreter::on_ps(Params p) {
    const size_t n = p.size();
    if (n >= 1 && p[0] > 0) {
        // Without a positive second number the paper keeps its present size in y.
        const double width = n >= 2 && p[1] > 0 ? p[1] : paper_.y2 - paper_.y1;
        paper_ = {paper_.x1, paper_.y1, clamp_coordinate(paper_.x1 + p[0]), clamp_coordinate(paper_.y1 + width)};
    } else if (n == 0) {
        paper_ = setup_.paper;
    }
    default_p1p2();
    window_on_ = false;
    set_scaling();
}

// ---- motions

void Interpreter::pair(double x, double y) {
    const Point to = absolute_ ? user_to_plotter(x, y) : [&] {
        const Point d = user_delta(x, y);
        return clamp_point({cur_.x + d.x, cur_.y + d.y});
    }();
    // The handling of polygon, pen and window is left to motion; a symbol is drawn after it, when
    // cur_ is already the new point.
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
        // The flag records whether the edge leading to this point was made with the pen down.
        // Nothing goes to the sink while a polygon is recorded.
        rings_.back().push_back({to, down_});
        cur_ = to;
        return;
    }
    // The motion takes the place of the dot that a PD without movement would leave.
    dot_pending_ = false;
    if (down_) stroke(cur_, to);
    else travel(to);
    cur_ = to;
    cr_point_ = to;
}

// A move the file makes with the pen up is made as it stands (skipped when the pen is there).
void Interpreter::travel(Point to) {
    // The move is not sent, yet motion still updates cur_. A later stroke that enters the window
    // sends its own move to the clipped start.
    if (window_on_ && (to.x < window_.x1 || to.x > window_.x2 || to.y < window_.y1 || to.y > window_.y2)) return;
    const Point p = clamp_point(to_paper(to));
    if (!out_down_ && std::fabs(out_at_.x - p.x) < 1e-6 && std::fabs(out_at_.y - p.y) < 1e-6) return;
    sink_.move_to(p);
    out_down_ = false;
    // out_at_ and out_down_ mirror what the sink was last told, in paper coordinates; cur_ and
    // down_ are what the file asked for.
    out_at_ = p;
}

// A pen lowered and raised again in one place leaves a dot.
void Interpreter::settle_dot() {
    if (!dot_pending_) return;
    dot_pending_ = false;
    // A stroke of no length, so the dot gets the same clipping and rotation as a line.
    stroke(cur_, cur_);
}

void Interpreter::stroke(Point a, Point b) {
    // The points were passed by value, so clipping shortens this stroke alone and the caller's
    // current point stays where it was.
    if (window_on_ && !clip_segment(window_, a, b)) return;
    // Rotation and fill strokes may carry a point a little past the limit: back inside it.
    const Point pa = clamp_point(to_paper(a)), pb = clamp_point(to_paper(b));
    // A move is sent only when the output pen is elsewhere: strokes A-B and B-C become one move to
    // A and draws to B and C.
    if (!(std::fabs(out_at_.x - pa.x) < 1e-6 && std::fabs(out_at_.y - pa.y) < 1e-6)) sink_.move_to(pa);
    sink_.draw_to(pb);
    out_down_ = true;
    out_at_ = pb;
}

void Interpreter::trace(const std::vector<Point>& pts) {
    // Fewer than two points draw nothing.
    for (size_t i = 1; i < pts.size(); ++i) stroke(pts[i - 1], pts[i]);
}

void Interpreter::lift() {
    // Repeated PU instructions therefore send a single lift.
    if (!out_down_) return;
    sink_.lift();
    out_down_ = false;
}

// Turns a point from the rotated plotter system onto the paper. With paper from (0,0) to (400,300)
// and rotation 90, (10,20) lands on (380,10).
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
    // The stored SC count goes too, or the next IP would bring the old scaling back through
    // set_scaling.
    sc_count_ = 0;
    absolute_ = true;
    style_ = {};
    style_.period = 0;
    user_patterns_ = {};
    chord_ = kDefaultChordDegrees;
    polygon_ = false;
    rings_.clear();
    fill_type_ = 1;
    fill_spacing_ = fill_angle_ = 0;
    fill_spacing_in_user_units_ = false;
    anchor_ = {};
    pen_width_ = kDefaultPenMm;
    width_relative_ = false;
    size_ = {};
    standard_font_ = alternate_font_ = {};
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
        // Needs the rotation and paper set just above.
        default_p1p2();
        cur_ = cr_point_ = {};
    }
    // After P1 and P2 are final, since the period may depend on their diagonal. started_ marks
    // that a reset has already run.
    if (started_) send_line_type();
    started_ = true;
}

// Does not recompute the scaling: callers that keep an SC in force call set_scaling afterwards.
void Interpreter::default_p1p2() {
    const Window w = paper_window();
    p1_ = {w.x1, w.y1};
    p2_ = {w.x2, w.y2};
}

Window Interpreter::paper_window() const {
    // At a quarter turn x runs along the paper's y side, so the two ranges change places.
    if (rotation_ == 90 || rotation_ == 270) return {paper_.y1, paper_.x1, paper_.y2, paper_.x2};
    return paper_;
}

double Interpreter::diagonal() const { return std::hypot(p2_.x - p1_.x, p2_.y - p1_.y); }

// Derives plotter = a + b * user for each axis. With P1 (0,0) and P2 (1000,1000), SC0,100,0,50
// gives 10 units per step in x and 20 in y. Unusable parameters return early and leave the mapping
// as it was.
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
            // Both axes take the smaller factor so that the user box fits; copysign keeps an axis
            // that runs backwards. In the example above both become 10.
            const double s = std::min(std::fabs(bx), std::fabs(by));
            bx = std::copysign(s, bx);
            by = std::copysign(s, by);
        }
    }
    // Chosen so that the user point x1,y1 falls on P1.
    double ax = p1_.x - x1 * bx, ay = p1_.y - y1 * by;
    if (type == 1) {
        // Isotropic: the user box sits in P1-P2 by the left and bottom percentages (50 unless given).
        const double left = n >= 6 ? std::clamp(q[5], 0.0, 100.0) : 50.0;
        const double bottom = n >= 7 ? std::clamp(q[6], 0.0, 100.0) : 50.0;
        ax += (width - (x2 - x1) * bx) * left / 100;
        // The example's box is 500 units high in a space of 1000, so at 50 percent it is raised by
        // 250.
        ay += (height - (y2 - y1) * by) * bottom / 100;
    }
    // A factor of 0, as when P1 and P2 share an x, would make plotter_to_user divide by zero.
    if (!std::isfinite(ax) || !std::isfinite(bx) || !std::isfinite(ay) || !std::isfinite(by) || bx == 0 ||
        by == 0)
        return;
    scaled_ = true;
    sc_ax_ = ax;
    sc_bx_ = bx;
    sc_ay_ = ay;
    sc_by_ = by;
}

// Without scaling, user units are plotter units. The result is clamped either way.
Point Interpreter::user_to_plotter(double ux, double uy) const {
    if (!scaled_) return clamp_point({ux, uy});
    return clamp_point({sc_ax_ + sc_bx_ * ux, sc_ay_ + sc_by_ * uy});
}

// A distance takes the factors but not the offset. It is not clamped here; pair() clamps the point
// it leads to.
Point Interpreter::user_delta(double dx, double dy) const {
    if (!scaled_) return {dx, dy};
    return {sc_bx_ * dx, sc_by_ * dy};
}

Point Interpreter::plotter_to_user(Point p) const {
    if (!scaled_) return p;
    return {(p.x - sc_ax_) / sc_bx_, (p.y - sc_ay_) / sc_by_};
}

void Interpreter::send_line_type() {
    // With a diagonal of 10000 units, a length of 4 percent gives a period of 400.
    style_.period = style_.in_mm ? style_.percent * kMm : diagonal() * style_.percent / 100;
    const int n = std::abs(style_.pattern);
    // Pattern 0 has no slot for a user pattern and goes to the built-in lookup.
    const UserPattern* user = n >= 1 && n <= kLineTypes ? &user_patterns_[static_cast<size_t>(n - 1)] : nullptr;
    style_.user_defined = user != nullptr && user->count > 0;
    // Emptied first, so that a shorter pattern does not keep the tail of a longer one.
    style_.elements = {};
    if (style_.user_defined) {
        style_.elements = user->elements;
        style_.element_count = user->count;
    } else {
        const std::span<const double> built_in = built_in_pattern(n);
        std::copy(built_in.begin(), built_in.end(), style_.elements.begin());
        style_.element_count = static_cast<int>(built_in.size());
    }
    sink_.line_type(style_);
}

void Interpreter::name(const std::string& what) {
    // Each message reaches the sink once. The size is tested before the insert, so the set stops
    // at 64 entries and later new messages are dropped.
    if (named_.size() < 64 && named_.insert(what).second) sink_.not_drawn(what);
}

}  // namespace kora::hpgl
