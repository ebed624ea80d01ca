// SPDX-License-Identifier: MIT
#include "hpgl_reader.h"

#include <cmath>

#include "drawing/hpgl/interpreter.h"
#include "drawing/hpgl/line_types.h"

namespace kora::plotter {

// Turns the interpreter's drawing calls into pages of pen strokes. HpglReader feeds bytes to the
// interpreter, which calls this sink; each vector is cut into dashes, clipped to the current frame
// and stored on the last page. Motions, pens and speeds also go to the optional mechanism, whole
// and unclipped. The reader's accessors then look straight into the state gathered here.
struct HpglReader::Paper : hpgl::Sink {
    Paper(HpglReader* owner, ReaderSetup setup) : owner_(owner), setup_(setup) {}

    void move_to(Point to) override {
        if (setup_.mechanism) setup_.mechanism->move_to(to);
        pos_ = to;
        // A move starts the dash pattern afresh; draw_to leaves the phase alone, so a pattern runs
        // on through joined vectors.
        phase_ = {};
    }
    void draw_to(Point to) override {
        if (setup_.mechanism) setup_.mechanism->draw_to(to);
        // Without a pen nothing is stored, yet the mechanism has been told and the position still
        // moves on.
        if (pen_ > 0) {
            hpgl::dash_vector(pos_, to, style_, phase_, [this](Point a, Point b) { put(a, b); });
        }
        pos_ = to;
    }
    void lift() override {
        if (setup_.mechanism) setup_.mechanism->lift();
        phase_ = {};
    }
    void select_pen(int pen) override {
        if (setup_.mechanism) setup_.mechanism->select_pen(pen);
        pen_ = pen;
    }
    void pen_speed(double v) override {
        if (setup_.mechanism) setup_.mechanism->pen_speed(v);
    }
    void line_type(const hpgl::LineStyle& s) override {
        // Patterns this plotter does not have: the last one stays.
        if (!s.solid && s.pattern != 0 && s.element_count == 0) return;
        style_ = s;
        phase_ = {};
    }
    void advance_frame() override {
        ++frame_;
        // Unlike frame_, this count is not reset by a page advance.
        ++frames_total_;
        phase_ = {};
    }
    void advance_page() override {
        // Adding a page only after a filled one means that no page but the last can be empty.
        if (!pages_.back().segments.empty()) pages_.emplace_back();
        frame_ = 0;
    }
    void query_clip() override {
        if (owner_->on_clip_query) owner_->on_clip_query();
    }
    void not_drawn(const std::string& what) override { not_drawn_.push_back(what); }

    void put(Point a, Point b) {
        // Clipping comes after dashing, so cutting at the window's edge does not shift the
        // pattern. A stroke for which clip_segment returns false is dropped.
        if (setup_.clip_to_limits && !clip_segment(frame_window(), a, b)) return;
        pages_.back().segments.push_back({a, b, pen_});
    }

    // Each frame advance brings the next frame width of the plot under the pen: frame k shows
    // what lies k widths to the left of the first frame.
    Window frame_window() const {
        const double advance = double(setup_.clip.x2) - setup_.clip.x1;
        const double shift = advance * frame_;
        // With the default clip the advance is 23784 + 23784 = 47568, so frame 1 spans x from
        // -71352 to -23784 and shares its right edge with frame 0's left one.
        return {setup_.clip.x1 - shift, double(setup_.clip.y1), setup_.clip.x2 - shift, double(setup_.clip.y2)};
    }

    HpglReader* owner_;  // whose on_clip_query answers OH
    ReaderSetup setup_;
    Point pos_;
    int pen_ = 1;
    hpgl::LineStyle style_;
    hpgl::PatternPhase phase_;
    int frame_ = 0;
    int frames_total_ = 0;
    // Starts with one empty page, so pages_.back() is valid from the first stroke.
    std::vector<Page> pages_{1};
    std::vector<std::string> not_drawn_;
};

namespace {

hpgl::Setup interpreter_setup(const ReaderSetup& s) {
    return {hpgl::Window{double(s.clip.x1), double(s.clip.y1), double(s.clip.x2), double(s.clip.y2)}};
}

}  // namespace

// The paper must exist before the interpreter, which is built on a reference to it; the members'
// declaration order ensures that. As the paper lives on the heap, moving the reader leaves its
// address unchanged.
HpglReader::HpglReader(ReaderSetup setup)
    : paper_(std::make_unique<Paper>(this, setup)),
      interpreter_(std::make_unique<hpgl::Interpreter>(*paper_, interpreter_setup(setup))) {}

// Defined here because unique_ptr needs the complete Paper to delete it, and the header only
// declares it.
HpglReader::~HpglReader() = default;

// The paper calls back into its owner (OH): a moved reader must be the one it calls.
HpglReader::HpglReader(HpglReader&& other) noexcept
    : on_clip_query(std::move(other.on_clip_query)),
      paper_(std::move(other.paper_)),
      interpreter_(std::move(other.interpreter_)) {
    if (paper_) paper_->owner_ = this;
}

HpglReader& HpglReader::operator=(HpglReader&& other) noexcept {
    on_clip_query = std::move(other.on_clip_query);
    paper_ = std::move(other.paper_);
    interpreter_ = std::move(other.interpreter_);
    if (paper_) paper_->owner_ = this;
    return *this;
}

void HpglReader::feed(std::string_view data) { interpreter_->feed(data); }
void HpglReader::feed(unsigned char c) { interpreter_->feed(c); }
void HpglReader::finish() { interpreter_->finish(); }

std::span<const Page> HpglReader::pages() const {
    const auto& p = paper_->pages_;
    // Leaves out a last page with nothing on it: one drawn page and a page advance make two
    // entries, of which one is returned; an undrawn plot gives none. The span points into the
    // paper's vector, so a later feed that adds a page can invalidate it.
    const size_t n = p.back().segments.empty() ? p.size() - 1 : p.size();
    return {p.data(), n};
}

int HpglReader::frames_advanced() const { return paper_->frames_total_; }
const std::vector<std::string>& HpglReader::not_drawn() const { return paper_->not_drawn_; }

}  // namespace kora::plotter
