/*
 * Turns a byte stream into pen strokes with a state machine that takes one byte at a time, so the
 * input may be cut anywhere. Bytes pass the escape scanner first; the rest go to feed_data, which
 * hands them on according to state_. Plain motions are carried out as soon as a pair of numbers is
 * complete, while other instructions gather their numbers and act at their end. Plain and encoded
 * motions meet in move_to, whose strokes are patterned, clipped and added to the last page.
 */
#include "hpgl_reader.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kora::plotter {

namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// NaN has to be caught first: std::clamp would hand it back unchanged, since its comparisons are
// all false.
double clamp_coordinate(double v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -HpglReader::kCoordinateLimit, HpglReader::kCoordinateLimit);
}

// Parameters beyond this many are of no use to any instruction the reader carries out.
constexpr size_t kMaxKeptNumbers = 16;
// Both limits keep the scanned digits exact in a double: 1e15 is below 2^53, and the fraction
// stops after twelve digits.
constexpr double kWholeLimit = 1e15;
constexpr double kFractionScaleLimit = 1e12;
constexpr int kMaxPen = 255;
constexpr int kMaxFractionBits = 26;

}  // namespace

HpglReader::HpglReader(ReaderSetup setup) : setup_(setup) { reset_defaults(true); }

void HpglReader::feed(std::string_view data) {
    for (char c : data) feed(static_cast<unsigned char>(c));
}

void HpglReader::feed(unsigned char c) {
    switch (escape_.feed(c)) {
    case DeviceControlScanner::Step::kTaken:
    case DeviceControlScanner::Step::kComplete:
        return;
    case DeviceControlScanner::Step::kNotMine:
    case DeviceControlScanner::Step::kCompleteNotMine:
        feed_data(c);
        return;
    }
}

// A lone letter left over is noted as unknown. An encoded number without its last digit, or an x
// without its y, is dropped.
void HpglReader::finish() {
    switch (state_) {
    case State::kParams:
        close_number();
        end_instruction();
        break;
    case State::kMnemonic:
        note_unknown(std::string(1, first_letter_));
        break;
    default:
        break;
    }
    state_ = State::kIdle;
}

// Only the last page can be empty, because PG adds one only after a page with strokes. The span
// points into pages_, so feeding more data may invalidate it.
std::span<const Page> HpglReader::pages() const {
    const size_t n = pages_.back().segments.empty() ? pages_.size() - 1 : pages_.size();
    return {pages_.data(), n};
}

void HpglReader::feed_data(unsigned char c) {
    switch (state_) {
    case State::kIdle:
        if (is_letter(c)) {
            first_letter_ = upper(c);
            state_ = State::kMnemonic;
        }
        return;
    case State::kMnemonic:
        if (is_letter(c)) {
            begin_instruction(first_letter_, upper(c));
        } else {
            note_unknown(std::string(1, first_letter_));
            state_ = State::kIdle;
            feed_data(c);
        }
        return;
    case State::kParams:
        param_char(c);
        return;
    case State::kEncoded:
        encoded_char(c);
        return;
    case State::kLabel:
        if (c == label_terminator_) state_ = State::kIdle;
        return;
    case State::kTerminatorChar:
        // DT takes the very next byte, whatever it is; a semicolon there brings back the default,
        // ETX, instead of becoming the terminator.
        label_terminator_ = c == ';' ? 0x03 : c;
        state_ = State::kIdle;
        return;
    }
}

// Picks the state that reads what follows the mnemonic. Pen up or down and absolute or relative
// take effect here, not at the end, because number_done moves the pen while parameters are still
// coming in.
void HpglReader::begin_instruction(char first, char second) {
    struct Name {
        char a, b;
        Op op;
    };
    static constexpr std::array<Name, 16> kNames{{
        {'I', 'N', Op::kIN}, {'D', 'F', Op::kDF}, {'S', 'C', Op::kSC}, {'I', 'P', Op::kIP},
        {'P', 'U', Op::kPU}, {'P', 'D', Op::kPD}, {'P', 'A', Op::kPA}, {'P', 'R', Op::kPR},
        {'S', 'P', Op::kSP}, {'V', 'S', Op::kVS}, {'L', 'T', Op::kLT}, {'F', 'R', Op::kFR},
        {'E', 'C', Op::kEC}, {'P', 'G', Op::kPG}, {'O', 'H', Op::kOH}, {'D', 'T', Op::kDT},
    }};

    if (first == 'P' && second == 'E') {
        state_ = State::kEncoded;
        pe_seven_bit_ = false;
        pe_pen_up_next_ = false;
        pe_absolute_next_ = false;
        pe_wants_ = PeWants::kCoordinate;
        pe_fraction_bits_ = 0;
        pe_value_ = 0;
        pe_shift_ = 0;
        pe_have_x_ = false;
        return;
    }
    if (first == 'L' && second == 'B') {
        // Lettering is not drawn; its text runs to the label terminator.
        note_unknown("LB");
        state_ = State::kLabel;
        return;
    }
    op_ = Op::kUnknown;
    for (const Name& n : kNames) {
        if (n.a == first && n.b == second) op_ = n.op;
    }
    if (op_ == Op::kDT) {
        state_ = State::kTerminatorChar;
        return;
    }
    if (op_ == Op::kUnknown) note_unknown(std::string{first, second});

    state_ = State::kParams;
    scan_ = {};
    numbers_.clear();
    pair_pending_ = false;
    switch (op_) {
    case Op::kPU:
        pen_down_ = false;
        phase_ = {};
        break;
    case Op::kPD:
        pen_down_ = true;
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

// Collects numbers that need no separator between them: a sign or a second point starts a new one.
// "3-4" gives 3 and -4, "1.5.2" gives 1.5 and 0.2.
void HpglReader::param_char(unsigned char c) {
    if (is_digit(c)) {
        scan_.open = true;
        scan_.digits = true;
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
        scan_.open = true;
        scan_.fraction = true;
        return;
    }
    if (c == '+' || c == '-') {
        if (scan_.digits) close_number();
        scan_ = {};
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
        // Standard-form motions carry no terminator: the next mnemonic ends them.
        close_number();
        end_instruction();
        first_letter_ = upper(c);
        state_ = State::kMnemonic;
        return;
    }
    // Commas, blanks, line breaks and stray bytes separate numbers.
    close_number();
}

// A lone sign or point has no digits and yields nothing, and "1,,2" is two numbers, not three. For
// "-2.75", whole is 2, frac 75 and frac_scale 100.
void HpglReader::close_number() {
    const NumberScan s = scan_;
    scan_ = {};
    if (!s.open || !s.digits) return;
    const double magnitude = s.whole + s.frac / s.frac_scale;
    number_done(s.negative ? -magnitude : magnitude);
}

// Motions use up their numbers in pairs and store none, so a polyline may be of any length; other
// instructions keep up to kMaxKeptNumbers and ignore the rest.
void HpglReader::number_done(double v) {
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
        move_to(absolute_ ? user_to_plotter(pair_x_, v)
                          : Point{pos_.x + user_delta(pair_x_, v).x, pos_.y + user_delta(pair_x_, v).y});
        return;
    default:
        if (numbers_.size() < kMaxKeptNumbers) numbers_.push_back(v);
        return;
    }
}

void HpglReader::end_instruction() {
    state_ = State::kIdle;
    const size_t n = numbers_.size();
    switch (op_) {
    case Op::kIN:
        reset_defaults(true);
        break;
    case Op::kDF:
        reset_defaults(false);
        break;
    case Op::kSC:
        set_scaling();
        break;
    case Op::kIP:
        if (n == 0) {
            p1_ = {double(setup_.clip.x1), double(setup_.clip.y1)};
            p2_ = {double(setup_.clip.x2), double(setup_.clip.y2)};
        } else if (n == 2 || n == 3) {
            // With P1 alone given, P2 moves along and the size stays: from P1 0,0 and P2 1000,500,
            // "IP100,200" puts P2 at 1100,700.
            const Point size{p2_.x - p1_.x, p2_.y - p1_.y};
            p1_ = {clamp_coordinate(numbers_[0]), clamp_coordinate(numbers_[1])};
            p2_ = {clamp_coordinate(p1_.x + size.x), clamp_coordinate(p1_.y + size.y)};
        } else if (n >= 4) {
            p1_ = {clamp_coordinate(numbers_[0]), clamp_coordinate(numbers_[1])};
            p2_ = {clamp_coordinate(numbers_[2]), clamp_coordinate(numbers_[3])};
        } else {
            break;
        }
        // Scaling follows P1 and P2.
        if (scaled_) {
            // The mapping was worked out from the old P1 and P2, so set_scaling runs again on the
            // kept numbers.
            numbers_.assign(sc_params_, sc_params_ + 4);
            numbers_.push_back(sc_type_);
            set_scaling();
        }
        break;
    case Op::kSP: {
        // SP without a number selects pen 0, for which move_to draws nothing. A pen out of range
        // leaves the current one.
        const double v = n == 0 ? 0 : std::trunc(numbers_[0]);
        if (v >= 0 && v <= kMaxPen) pen_ = static_cast<int>(v);
        break;
    }
    case Op::kLT:
        set_line_type();
        break;
    case Op::kFR:
        // frame_ places the clip window and goes back to 0 at a page advance; frames_total_ counts
        // on through the whole stream.
        ++frame_;
        ++frames_total_;
        phase_ = {};
        break;
    case Op::kPG:
        if (!pages_.back().segments.empty()) pages_.emplace_back();
        frame_ = 0;
        break;
    case Op::kOH:
        if (on_clip_query) on_clip_query();
        break;
    default:
        break;
    }
}

// Reads one byte of PE data. The flag characters all lie below 63, where digits begin, so they
// cannot be mistaken for data.
void HpglReader::encoded_char(unsigned char c) {
    switch (c) {
    case ';':
        state_ = State::kIdle;
        return;
    case ':':
        pe_wants_ = PeWants::kPen;
        return;
    case '<':
        pe_pen_up_next_ = true;
        return;
    case '>':
        pe_wants_ = PeWants::kFractionBits;
        return;
    case '=':
        pe_absolute_next_ = true;
        return;
    case '7':
        pe_seven_bit_ = true;
        return;
    default:
        break;
    }
    // A number comes lowest digit first, and a higher range of codes marks its last digit. In
    // 7-bit form "Ge" is 71-63=8, then 101-95=6 as the last: 8+6*32=200. The lowest bit is the
    // sign, so 200 means +100 and 201 means -100.
    const int bits = pe_seven_bit_ ? 5 : 6;
    int digit = -1;
    bool last = false;
    if (pe_seven_bit_) {
        if (c >= 63 && c <= 94) digit = c - 63;
        if (c >= 95 && c <= 126) digit = c - 95, last = true;
    } else {
        if (c >= 63 && c <= 126) digit = c - 63;
        if (c >= 191 && c <= 254) digit = c - 191, last = true;
    }
    if (digit < 0) return;  // line breaks and other bytes inside the data are ignored
    // Digits beyond 64 bits cannot be held: the number saturates instead of wrapping.
    if (pe_shift_ + bits <= 64) {
        pe_value_ |= static_cast<uint64_t>(digit) << pe_shift_;
        pe_shift_ += bits;
    }
    if (!last) return;
    const uint64_t u = pe_value_;
    pe_value_ = 0;
    pe_shift_ = 0;
    // Dropping the sign bit leaves at most 63 bits, so the value fits an int64_t and can be
    // negated without overflow.
    const auto magnitude = static_cast<int64_t>(u >> 1);
    encoded_number((u & 1) ? -magnitude : magnitude);
}

// A pen or fraction-bits number is used once, then coordinates are expected again. An x already
// read stays pending across it.
void HpglReader::encoded_number(int64_t v) {
    switch (pe_wants_) {
    case PeWants::kPen:
        if (v >= 0 && v <= kMaxPen) pen_ = static_cast<int>(v);
        pe_wants_ = PeWants::kCoordinate;
        return;
    case PeWants::kFractionBits:
        pe_fraction_bits_ = static_cast<int>(std::clamp<int64_t>(v, 0, kMaxFractionBits));
        pe_wants_ = PeWants::kCoordinate;
        return;
    case PeWants::kCoordinate:
        break;
    }
    const double value = clamp_coordinate(std::ldexp(static_cast<double>(v), -pe_fraction_bits_));
    if (!pe_have_x_) {
        pe_x_ = value;
        pe_have_x_ = true;
        return;
    }
    pe_have_x_ = false;
    Point target;
    if (pe_absolute_next_) {
        target = user_to_plotter(pe_x_, value);
    } else {
        const Point d = user_delta(pe_x_, value);
        target = {pos_.x + d.x, pos_.y + d.y};
    }
    // The pen is down for each pair unless '<' came since the last one, so a lift lasts for one
    // move, as does '='. pen_down_ keeps its last value after the polyline ends.
    pen_down_ = !pe_pen_up_next_;
    if (!pen_down_) phase_ = {};
    pe_pen_up_next_ = false;
    pe_absolute_next_ = false;
    move_to(target);
}

void HpglReader::note_unknown(std::string name) {
    ++unknown_count_;
    if (unknown_names_.size() < kMaxUnknownNames &&
        std::find(unknown_names_.begin(), unknown_names_.end(), name) == unknown_names_.end()) {
        unknown_names_.push_back(std::move(name));
    }
}

// DF passes false and so leaves P1, P2 and the pen's up or down state alone. Neither DF nor IN
// touches the position, pen number, pages or frame.
void HpglReader::reset_defaults(bool whole_plotter) {
    scaled_ = false;
    absolute_ = true;
    line_type_ = {};
    phase_ = {};
    label_terminator_ = 0x03;
    if (whole_plotter) {
        pen_down_ = false;
        p1_ = {double(setup_.clip.x1), double(setup_.clip.y1)};
        p2_ = {double(setup_.clip.x2), double(setup_.clip.y2)};
    }
}

// Works out a and b for both axes and writes the fields only after the checks, so a rejected SC
// leaves the previous scaling in force. With P1 0,0 and P2 1000,500, "SC0,10,0,10" gives bx 100
// and by 50, and user 5,5 lands at 500,250.
void HpglReader::set_scaling() {
    const size_t n = numbers_.size();
    if (n == 0) {
        scaled_ = false;
        return;
    }
    if (n < 4) return;
    const double type = n >= 5 ? std::trunc(numbers_[4]) : 0;
    if (type != 0 && type != 1 && type != 2) return;
    const double x1 = numbers_[0], x2 = numbers_[1], y1 = numbers_[2], y2 = numbers_[3];
    const double width = p2_.x - p1_.x;
    const double height = p2_.y - p1_.y;
    double ax, bx, ay, by;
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
            // Both axes take the smaller factor so that the box fits; copysign keeps a mirrored
            // axis mirrored.
            const double s = std::min(std::fabs(bx), std::fabs(by));
            bx = std::copysign(s, bx);
            by = std::copysign(s, by);
        }
    }
    ax = p1_.x - x1 * bx;
    ay = p1_.y - y1 * by;
    if (type == 1) {
        // Isotropic: the user box sits in P1-P2 by the left and bottom percentages (50 unless given).
        const double left = n >= 6 ? std::clamp(numbers_[5], 0.0, 100.0) : 50.0;
        const double bottom = n >= 7 ? std::clamp(numbers_[6], 0.0, 100.0) : 50.0;
        // The slack is shared out by percentage: in the example above with type 1, both factors
        // are 50, the box is 500 wide, and half of the spare 500 moves ax to 250.
        ax += (width - (x2 - x1) * bx) * left / 100;
        ay += (height - (y2 - y1) * by) * bottom / 100;
    }
    if (!std::isfinite(ax) || !std::isfinite(bx) || !std::isfinite(ay) || !std::isfinite(by)) return;
    scaled_ = true;
    scale_ax_ = ax;
    scale_bx_ = bx;
    scale_ay_ = ay;
    scale_by_ = by;
    std::copy(numbers_.begin(), numbers_.begin() + 4, sc_params_);
    sc_type_ = static_cast<int>(type);
}

// A pattern number or percentage out of range drops the whole instruction. "LT" alone goes back to
// solid lines but keeps the percentage for a later LT that gives none.
void HpglReader::set_line_type() {
    const size_t n = numbers_.size();
    if (n == 0) {
        line_type_.kind = LineType::Kind::kSolid;
        phase_ = {};
        return;
    }
    const double t = std::trunc(numbers_[0]);
    if (std::fabs(t) > kPatternCount) return;
    double percent = line_type_.percent;
    if (n >= 2) {
        if (!(numbers_[1] > 0 && numbers_[1] <= 100)) return;
        percent = numbers_[1];
    }
    line_type_.percent = percent;
    if (t == 0) {
        line_type_.kind = LineType::Kind::kDots;
    } else {
        line_type_.kind = LineType::Kind::kPattern;
        line_type_.pattern = static_cast<int>(std::fabs(t));
        line_type_.adaptive = t < 0;
    }
    phase_ = {};
}

Point HpglReader::user_to_plotter(double ux, double uy) const {
    if (!scaled_) return {clamp_coordinate(ux), clamp_coordinate(uy)};
    return {clamp_coordinate(scale_ax_ + scale_bx_ * ux), clamp_coordinate(scale_ay_ + scale_by_ * uy)};
}

// Distances take the factor but not the offset. The result is not clamped here; move_to does that.
Point HpglReader::user_delta(double dx, double dy) const {
    if (!scaled_) return {dx, dy};
    return {scale_bx_ * dx, scale_by_ * dy};
}

// Plain and encoded motions both end here, so pos_ stays within the coordinate limit. phase_ is a
// member so that it outlives one vector; a pen lift, a new line type, a frame advance or a reset
// clears it.
void HpglReader::move_to(Point target) {
    target = {clamp_coordinate(target.x), clamp_coordinate(target.y)};
    if (pen_down_ && pen_ > 0) {
        stroke_vector(pos_, target, line_type_, pattern_period(), phase_,
                      [this](Point a, Point b) { emit_stroke(a, b); });
    }
    pos_ = target;
}

// The pattern is laid along the full vector before clipping, so where the window cuts does not
// shift the dashes. Strokes keep plot coordinates, without the frame shift taken off.
void HpglReader::emit_stroke(Point a, Point b) {
    if (setup_.clip_to_limits && !clip_to_window(frame_window(), a, b)) return;
    current_page().segments.push_back({a, b, pen_});
}

Window HpglReader::frame_window() const {
    // Each frame advance brings the next frame width of the plot under the pen: frame k shows
    // what lies k widths to the left of the first frame.
    const double advance = double(setup_.clip.x2) - setup_.clip.x1;
    // For the default clip the advance is 47568, so frame 1 shows x from -71352 to -23784.
    const double shift = advance * frame_;
    return {setup_.clip.x1 - shift, double(setup_.clip.y1), setup_.clip.x2 - shift,
            double(setup_.clip.y2)};
}

// A percentage of the P1-P2 diagonal: 3000 by 4000 units at 4 percent gives 5000*4/100 = 200
// units.
double HpglReader::pattern_period() const {
    return std::hypot(p2_.x - p1_.x, p2_.y - p1_.y) * line_type_.percent / 100;
}

Page& HpglReader::current_page() { return pages_.back(); }

}  // namespace kora::plotter
