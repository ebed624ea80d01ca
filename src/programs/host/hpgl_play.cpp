// SPDX-License-Identifier: MIT
#include "hpgl_play.h"

#include <cmath>
#include <cstdint>
#include <set>

#include "drawing/hpgl/figures.h"
#include "drawing/hpgl/interpreter.h"

namespace kora::host {

namespace {

// The host's sheet: P1 and P2 at the origin and an A-size plotter's corner, so that files
// which scale to 10000 by 7500 (gnuplot) land one user unit to a plotter unit.
constexpr hpgl::Window kSheet{0, 0, 10000, 7500};
constexpr double kDefaultPercent = 4.0;
constexpr hpgl::Window kReach{-32768, -32768, 32767, 32767};

class Requests : public hpgl::Sink {
public:
    HpglPlay take() {
        emit(KORA_END_PLOT);
        return std::move(out_);
    }
    Requests() { emit(KORA_BEGIN_PLOT); }

    void move_to(hpgl::Point p) override { motion(KORA_MOVE, p); }
    void draw_to(hpgl::Point p) override { motion(KORA_DRAW, p); }
    // A lift is sent when something other than a move follows: a move raises the pen itself,
    // and the driver would spend bytes on both.
    void lift() override {
        if (down_) lift_owed_ = true;
        down_ = false;
    }
    void select_pen(int pen) override { emit(KORA_SELECT_PEN, static_cast<uint16_t>(pen)); }
    void pen_speed(double v) override {
        if (v <= 0) return name("VS without a speed (the plotter's default)");
        const long n = std::lround(v);
        emit(KORA_PEN_SPEED, static_cast<uint16_t>(n > 65535 ? 65535 : n));
    }
    void line_type(const hpgl::LineStyle& s) override {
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
    void not_drawn(const std::string& what) override { name(what); }

private:
    // What a request can carry: a draw reaching beyond it is cut at its edge.
    void motion(uint16_t code, hpgl::Point p) {
        hpgl::Point from = at_;
        at_ = p;
        if (code == KORA_MOVE) {
            if (!inside(p)) return name("points beyond -32768 to 32767");
            down_ = false;
            return request(KORA_MOVE, p);
        }
        hpgl::Point to = p;
        if (!inside(from) || !inside(to)) {
            name("points beyond -32768 to 32767");
            if (!hpgl::clip_segment(kReach, from, to)) return lift();
            if (!same(from, sent_)) {
                if (down_) lift();
                request(KORA_MOVE, from);
            }
        }
        down_ = true;
        request(KORA_DRAW, to);
    }

    static bool inside(hpgl::Point p) {
        return p.x >= kReach.x1 && p.x <= kReach.x2 && p.y >= kReach.y1 && p.y <= kReach.y2;
    }
    static bool same(hpgl::Point a, hpgl::Point b) {
        return std::lround(a.x) == std::lround(b.x) && std::lround(a.y) == std::lround(b.y);
    }
    void request(uint16_t code, hpgl::Point p) {
        sent_ = p;
        emit(code, static_cast<uint16_t>(std::lround(p.x)), static_cast<uint16_t>(std::lround(p.y)));
    }

    void emit(uint16_t code, uint16_t x = 0, uint16_t y = 0) {
        if (lift_owed_ && code != KORA_MOVE) {
            lift_owed_ = false;
            emit(KORA_PEN_UP);
        }
        lift_owed_ = false;
        const int ordinal = static_cast<int>(out_.requests.size()) + 1;
        out_.requests.push_back(ScriptRequest{kora_request{code, x, y, 0}, ordinal});
    }

    void name(const std::string& what) {
        if (named_.insert(what).second) out_.unplayable.push_back("not played: " + what);
    }

    HpglPlay out_;
    std::set<std::string> named_;
    bool down_ = false;
    bool lift_owed_ = false;
    hpgl::Point at_;    // where the interpreter's pen is
    hpgl::Point sent_;  // where the driver's pen is
    int line_type_ = 0;  // a plot begins solid
};

}  // namespace

HpglPlay play_hpgl(std::string_view text) {
    Requests requests;
    hpgl::Interpreter interpreter(requests, hpgl::Setup{kSheet});
    interpreter.feed(text);
    interpreter.finish();
    return requests.take();
}

}  // namespace kora::host
