// SPDX-License-Identifier: MIT
#include "requests.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "drawing/hpgl/figures.h"
#include "drawing/hpgl/line_types.h"

namespace kora::drawing {

namespace {

constexpr double kDefaultPercent = 4.0;
// The pattern lengths the driver sends with its line types 1 to 6, % of the P1-P2 diagonal; its
// adaptive types 7 to 12 go without one, at the plotter's default.
constexpr double kDriverPercent[] = {0.5, 1, 1, 2, 2, 2};

// Whether the driver's line-type request draws the style as the file asks: a built-in pattern
// at the plotter's default length or at the driver's own.
bool driver_draws(const LineStyle& s) {
    if (s.solid) return true;
    const int n = std::abs(s.pattern);
    if (s.user_defined || s.in_mm || n < 1 || n > 6) return false;
    return s.percent == kDefaultPercent || (s.pattern > 0 && s.percent == kDriverPercent[n - 1]);
}
constexpr hpgl::Window kReach{-32768, -32768, 32767, 32767};

class Player {
public:
    Requests take(const Drawing& d) {
        for (const std::string& what : d.not_drawn) name(what);
        emit(KORA_BEGIN_PLOT);
        for (const Stroke& s : d.strokes) stroke(s);
        lift_owed_ = false;  // end plot lifts the pen itself
        emit(KORA_END_PLOT);
        return std::move(out_);
    }

private:
    void stroke(const Stroke& s) {
        if (s.points.empty()) return;
        const Point first = s.points.front();
        // Drawn on from where the pen is without lifting it, unless it is a dot of its own.
        const bool continues = down_ && s.points.size() > 1 && same(first, at_);
        if (!continues) lift();
        attributes(s);
        if (dashing_) return dashes(s, continues);
        at_ = first;
        if (!continues) {
            if (inside(first) && !at_sent(first)) request(KORA_MOVE, first);
            if (s.points.size() == 1) segment(first);
        }
        for (size_t i = 1; i < s.points.size(); ++i) segment(s.points[i]);
    }

    // A line type the driver cannot draw as asked: its dashes as a plotter makes them, a fixed
    // pattern carried on round the corners of the stroke and into one drawn on from it.
    void dashes(const Stroke& s, bool continues) {
        if (!continues || !(s.style == dashed_style_)) phase_ = {};
        dashed_style_ = s.style;
        const auto dash = [this](Point a, Point b) {
            if (!(down_ && at_sent(a))) {
                lift();
                if (inside(a) && !at_sent(a)) request(KORA_MOVE, a);
            }
            at_ = a;
            segment(b);
        };
        if (s.points.size() == 1) dash(s.points[0], s.points[0]);
        for (size_t i = 1; i < s.points.size(); ++i) hpgl::dash_vector(s.points[i - 1], s.points[i], s.style, phase_, dash);
        // The interpreter's pen ends at the stroke's end, wherever the last dash stopped.
        at_ = s.points.back();
    }

    void attributes(const Stroke& s) {
        if (s.pen != pen_ && s.pen > 0) emit(KORA_SELECT_PEN, static_cast<uint16_t>(s.pen));
        pen_ = s.pen;
        if (s.speed != speed_) {
            if (s.speed <= 0) {
                name("VS without a speed (the plotter's default)");
            } else {
                const long n = std::lround(s.speed);
                emit(KORA_PEN_SPEED, static_cast<uint16_t>(n > 65535 ? 65535 : n));
            }
            speed_ = s.speed;
        }
        line_type(s.style);
    }

    void line_type(const LineStyle& s) {
        uint16_t code = 0;
        dashing_ = false;
        if (!driver_draws(s)) {
            if (s.pattern != 0 && s.element_count == 0) {
                return name("LT" + std::to_string(s.pattern) + " (line types are 1 to 6 and -1 to -6)");
            }
            dashing_ = true;  // drawn here, solid through the driver
        } else if (!s.solid) {
            code = static_cast<uint16_t>(s.pattern > 0 ? s.pattern : 6 - s.pattern);
        }
        if (code == line_type_) return;  // P1 and P2 moved; the driver's patterns do not follow
        line_type_ = code;
        emit(KORA_LINE_TYPE, code);
    }

    // The pen down from where it is to p: what reaches beyond a request's words is cut at
    // their edge.
    void segment(Point p) {
        Point from = at_, to = p;
        at_ = p;
        if (!inside(from) || !inside(to)) {
            name("points beyond -32768 to 32767");
            if (!hpgl::clip_segment(kReach, from, to)) return lift();
            if (!at_sent(from)) request(KORA_MOVE, from);
        }
        // A draw to where the pen already is, with the pen down, draws nothing.
        if (down_ && at_sent(to)) return;
        down_ = true;
        request(KORA_DRAW, to);
    }

    static bool inside(Point p) {
        return p.x >= kReach.x1 && p.x <= kReach.x2 && p.y >= kReach.y1 && p.y <= kReach.y2;
    }
    static bool same(Point a, Point b) {
        return std::lround(a.x) == std::lround(b.x) && std::lround(a.y) == std::lround(b.y);
    }
    // Where the driver's pen is is known only once a motion was sent: its opening move puts
    // the pen at the plotter's origin, which the hard clip query may have moved away from the
    // host's 0,0.
    bool at_sent(Point p) const { return sent_ && same(p, *sent_); }
    void request(uint16_t code, Point p) {
        if (code == KORA_MOVE) down_ = false;
        sent_ = p;
        emit(code, static_cast<uint16_t>(std::lround(p.x)), static_cast<uint16_t>(std::lround(p.y)));
    }
    // A lift is sent when something other than a move follows: a move raises the pen itself,
    // and the driver would spend bytes on both.
    void lift() {
        if (down_) lift_owed_ = true;
        down_ = false;
    }
    void emit(uint16_t code, uint16_t x = 0, uint16_t y = 0) {
        if (lift_owed_ && code != KORA_MOVE) out_.requests.push_back({KORA_PEN_UP, 0, 0, 0});
        lift_owed_ = false;
        out_.requests.push_back({code, x, y, 0});
    }

    void name(const std::string& what) {
        if (named_.insert(what).second) out_.not_played.push_back("not played: " + what);
    }

    Requests out_;
    std::set<std::string> named_;
    bool down_ = false;
    bool lift_owed_ = false;
    Point at_;    // where the drawing's pen is
    std::optional<Point> sent_;  // where the driver's pen is
    int pen_ = 0;
    double speed_ = 0;
    uint16_t line_type_ = 0;  // a plot begins solid
    bool dashing_ = false;    // the strokes' line type is drawn here as dashes
    LineStyle dashed_style_;
    hpgl::PatternPhase phase_;
};

}  // namespace

Requests play(const Drawing& drawing) { return Player().take(drawing); }

}  // namespace kora::drawing
