// SPDX-License-Identifier: MIT
#include "hpgl_drawing.h"

#include <set>
#include <string>

#include "drawing/hpgl/interpreter.h"

namespace kora::drawing {

namespace {

// Builds a Drawing out of the pen movements an HP-GL interpreter reports. A stroke is opened only
// by the first draw after a move, a lift or a changed setting, so travel with the pen up leaves no
// stroke behind. The whole text is fed and the interpreter finished before the result is taken,
// because taking it moves the drawing out of the collector.
class Collector : public hpgl::Sink {
public:
    void move_to(Point p) override {
        open_ = false;
        at_ = p;
    }
    void draw_to(Point p) override {
        if (!open_) {
            Stroke s;
            s.pen = pen_;
            s.speed = speed_;
            s.style = style_;
            s.points.push_back(at_);
            out_.strokes.push_back(std::move(s));
            open_ = true;
        }
        std::vector<Point>& pts = out_.strokes.back().points;
        // A draw to the current point adds nothing, so a pen put down without travel leaves a
        // stroke of a single point.
        if (!(pts.back() == p)) pts.push_back(p);
        at_ = p;
    }
    void lift() override { open_ = false; }
    // A change of pen, speed or line type starts a new stroke where the pen is.
    void select_pen(int pen) override { change(pen_, pen); }
    void pen_speed(double v) override { change(speed_, v); }
    void line_type(const LineStyle& s) override { change(style_, s); }
    void not_drawn(const std::string& what) override {
        if (named_.insert(what).second) out_.not_drawn.push_back(what);
    }

    Drawing take() { return std::move(out_); }

private:
    template <class T>
    void change(T& field, const T& value) {
        // Setting the value already in force must not split the open stroke.
        if (field == value) return;
        field = value;
        open_ = false;
    }

    Drawing out_;
    std::set<std::string> named_;
    Point at_;  // a plot begins at the origin
    bool open_ = false;
    int pen_ = 0;
    double speed_ = 0;
    LineStyle style_;
};

}  // namespace

Drawing read_hpgl(std::string_view text, hpgl::Window sheet) {
    Collector collector;
    hpgl::Interpreter interpreter(collector, hpgl::Setup{sheet});
    interpreter.feed(text);
    interpreter.finish();
    return collector.take();
}

}  // namespace kora::drawing
