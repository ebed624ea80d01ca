// SPDX-License-Identifier: MIT
#include "requests.h"

#include <cmath>
#include <cstdint>
#include <set>

#include "drawing/hpgl/figures.h"

namespace kora::drawing {

namespace {

constexpr double kDefaultPercent = 4.0;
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
        at_ = first;
        if (!continues) {
            if (inside(first) && !same(first, sent_)) request(KORA_MOVE, first);
            if (s.points.size() == 1) segment(first);
        }
        for (size_t i = 1; i < s.points.size(); ++i) segment(s.points[i]);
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
        if (!s.solid) {
            if (s.pattern >= 1 && s.pattern <= 6) code = static_cast<uint16_t>(s.pattern);
            else if (s.pattern <= -1 && s.pattern >= -6) code = static_cast<uint16_t>(6 - s.pattern);
            else return name("LT" + std::to_string(s.pattern) + " (line types are 1 to 6 and -1 to -6)");
            if (s.percent != kDefaultPercent) name("LT pattern lengths (the driver's own are used)");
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
            if (!same(from, sent_)) request(KORA_MOVE, from);
        }
        // A draw to where the pen already is, with the pen down, draws nothing.
        if (down_ && same(to, sent_)) return;
        down_ = true;
        request(KORA_DRAW, to);
    }

    static bool inside(Point p) {
        return p.x >= kReach.x1 && p.x <= kReach.x2 && p.y >= kReach.y1 && p.y <= kReach.y2;
    }
    static bool same(Point a, Point b) {
        return std::lround(a.x) == std::lround(b.x) && std::lround(a.y) == std::lround(b.y);
    }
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
    Point sent_;  // where the driver's pen is: a plot begins at the origin
    int pen_ = 0;
    double speed_ = 0;
    uint16_t line_type_ = 0;  // a plot begins solid
};

}  // namespace

Requests play(const Drawing& drawing) { return Player().take(drawing); }

}  // namespace kora::drawing
