// SPDX-License-Identifier: MIT
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "drawing/hpgl/figures.h"
#include "drawing/hpgl/interpreter.h"

namespace kora::drawing::svg {

namespace {

// Hatching runs at this angle on the page (y down here, so -45 is 45 on paper).
constexpr double kHatchDegrees = -45;

std::string with_unit(size_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

}  // namespace

// The floor on the tolerance keeps it above zero whatever the options ask for. A file of 1000
// bytes may ask for 2,002,000 points and 100,250 elements.
Scene::Scene(const Options& options, size_t file_bytes)
    : options_(options),
      tolerance_px_(std::max(options.tolerance_mm, 1e-4) * kPxPerMm),
      // Work grows with the file, never beyond: a use of a use of a group, a tiny tolerance on a
      // vast curve or dashes finer than a hair ask for more than a file of this size could
      // draw and are refused.
      max_points_(2'000'000 + 2 * file_bytes),
      max_elements_(100'000 + file_bytes / 4) {}

// The first reason is kept and later ones are dropped. Refusing stops nothing by itself: live()
// turns false, and loops that make work have to look at it.
void Scene::refuse(const std::string& why) {
    if (refused_.empty()) refused_ = why;
}

void Scene::count_element() {
    if (++elements_ > max_elements_)
        refuse("it asks for more than " + with_unit(max_elements_, "element") +
               " to be drawn (uses of uses multiply them), more than a file of its size may");
}

void Scene::count_points(size_t n) {
    points_ += n;
    if (points_ > max_points_)
        refuse("it would take more than " + with_unit(max_points_, "point") +
               " to draw (from curves, dashes, hatching, text and uses), more than a file of its size may");
}

// Each thing is listed once, in the order it was first named, however many shapes bring it up.
void Scene::name(const std::string& what) {
    if (std::find(drawing_.not_drawn.begin(), drawing_.not_drawn.end(), what) == drawing_.not_drawn.end())
        drawing_.not_drawn.push_back(what);
}

// The size after the push is the index, so layers count from 1 and 0 stays free for shapes outside
// them. Two layers with the same label remain two layers.
int Scene::add_layer(const std::string& label) {
    layers_.push_back(label);
    return static_cast<int>(layers_.size());
}

int Scene::key_index(const std::string& key) {
    // emplace leaves an existing entry alone, so a key keeps its first index. That index is also
    // its place in keys_, which is why both must grow together.
    auto [it, added] = key_of_.emplace(key, static_cast<int>(keys_.size()));
    if (added) keys_.push_back(key);
    return it->second;
}

void Scene::emit(const std::vector<Point>& line, int key) {
    if (line.empty() || !live()) return;
    // Points are counted before they are copied, and live() is asked again because this count may
    // be the one that refuses.
    count_points(line.size());
    if (!live()) return;
    Stroke s;
    s.pen = key;
    s.points = line;
    drawing_.strokes.push_back(std::move(s));
}

void Scene::dashed(const std::vector<Point>& line, const ShapeLook& look, int key) {
    std::vector<double> pattern = look.dashes;
    // An odd list is doubled so that on and off alternate across repeats: 5 3 2 becomes 5 3 2 5 3
    // 2. Even places are then dashes and odd ones gaps, which `on` relies on below.
    if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), look.dashes.begin(), look.dashes.end());
    double period = 0;
    // The comparison is written negated so that a period that is not a number also ends here, as a
    // solid line; the loops below need a finite period above zero.
    for (double d : pattern) period += d;
    // A dash no longer than the tolerance would draw dots a plotter cannot tell from a line.
    if (!(period > tolerance_px_) || !std::isfinite(period)) return emit(line, key);
    size_t at = 0;
    // fmod keeps the sign of the offset, so a negative one is brought up by a period. With the
    // pattern 5 3 and offset -2, left becomes 6: one pixel into the gap, with 2 of it to go.
    double left = std::fmod(look.dash_offset, period);
    if (left < 0) left += period;
    while (left >= pattern[at]) {
        left -= pattern[at];
        at = (at + 1) % pattern.size();
    }
    left = pattern[at] - left;  // of the current dash or gap
    std::vector<Point> piece;
    bool on = at % 2 == 0;
    if (on) piece.push_back(line.front());
    for (size_t i = 1; i < line.size() && live(); ++i) {
        Point a = line[i - 1];
        const Point b = line[i];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        // Each turn cuts the rest of the segment where the current dash or gap ends. A segment of
        // 10 with the pattern 5 3 is cut at 5 and 8, and its last 2 leave 3 of the second dash for
        // the next segment. A dash of length zero gives two equal points.
        while (len > left) {
            const double t = left / len;
            a = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            len -= left;
            if (on) {
                piece.push_back(a);
                emit(piece, key);
                piece.clear();
            } else {
                piece.push_back(a);
            }
            on = !on;
            at = (at + 1) % pattern.size();
            left = pattern[at];
            if (!live()) return;
        }
        // The pattern runs on over the corner, and a dash that is on takes the corner in as a
        // point, so it bends instead of breaking.
        left -= len;
        if (on) piece.push_back(b);
    }
    if (on && piece.size() > 1) emit(piece, key);
}

void Scene::add_shape(const std::vector<Polyline>& lines, const ShapeLook& look, int layer) {
    // By layer, the paint still decides whether something is drawn but not with which pen. Layer 0
    // gives the empty key, which finish() reads as outside the layers.
    auto key_for = [&](const PaintKey& paint) {
        if (!options_.pens_by_layer) return key_index(paint);
        return key_index(layer == 0 ? std::string() : std::to_string(layer));
    };
    if (!look.outline.empty()) {
        const int key = key_for(look.outline);
        for (const Polyline& l : lines) {
            if (l.points.empty()) continue;
            std::vector<Point> pts = l.points;
            // The joining segment is added only where the ends differ, so no piece of zero length
            // appears and dashes run round the closing side as well.
            if (l.closed && pts.size() > 1 && !(pts.back() == pts.front())) pts.push_back(pts.front());
            if (look.dashes.empty() || pts.size() < 2) emit(pts, key);
            else dashed(pts, look, key);
        }
    }
    if (!look.fill.empty() && options_.hatch_mm > 0 && live()) {
        std::vector<std::vector<Point>> rings;
        // Fewer than three points enclose no area. Open lines count as rings too, since a fill
        // does not depend on the outline being closed.
        for (const Polyline& l : lines)
            if (l.points.size() > 2) rings.push_back(l.points);
        hpgl::Hatch h;
        h.angle = kHatchDegrees;
        h.spacing = options_.hatch_mm * kPxPerMm;
        h.nonzero = !look.evenodd;
        const int key = key_for(look.fill);
        // Hatch lines go through emit and so count towards the file's points; the interpreter's
        // own limit for one shape comes on top of that.
        const bool whole = hpgl::hatch_polygon(rings, h, hpgl::Interpreter::kMaxFillStrokes,
                                               [&](Point a, Point b) { emit({a, b}, key); });
        if (!whole) name("hatching of more than " + std::to_string(hpgl::Interpreter::kMaxFillStrokes) +
                         " lines a shape (cut short)");
    }
}

// What lies beyond the page is cut away, as a browser shows the file.
void Scene::clip_to_page() {
    const hpgl::Window page{0, 0, page_w_, page_h_};
    auto inside = [&](Point p) { return p.x >= 0 && p.x <= page_w_ && p.y >= 0 && p.y <= page_h_; };
    std::vector<Stroke> kept;
    kept.reserve(drawing_.strokes.size());
    bool cut = false;
    for (Stroke& s : drawing_.strokes) {
        // The page is a rectangle, so when all points are inside, the segments between them are as
        // well and the stroke can move over whole.
        if (std::all_of(s.points.begin(), s.points.end(), inside)) {
            kept.push_back(std::move(s));
            continue;
        }
        cut = true;
        Stroke piece;
        piece.pen = s.pen;
        if (s.points.size() == 1 && inside(s.points[0])) piece.points = s.points;
        for (size_t i = 1; i < s.points.size(); ++i) {
            // Copies, because clip_segment shortens them to the part on the page and the next
            // segment needs the true corner.
            Point a = s.points[i - 1], b = s.points[i];
            if (!hpgl::clip_segment(page, a, b)) continue;
            // A piece goes on while each visible part starts where the last one ended. On a page
            // 100 by 100, (-10,5) (10,5) (10,-5) (20,-5) (20,5) gives one piece (0,5) (10,5)
            // (10,0) and another (20,0) (20,5).
            if (!piece.points.empty() && !(piece.points.back() == a)) {
                kept.push_back(piece);
                piece.points.clear();
            }
            if (piece.points.empty()) piece.points.push_back(a);
            piece.points.push_back(b);
        }
        if (!piece.points.empty()) kept.push_back(std::move(piece));
    }
    drawing_.strokes = std::move(kept);
    if (cut) name("what lies beyond the page (cut at its edge)");
}

// The order matters: clipping works in pixels with y down, so it precedes the scaling, and strokes
// hold key indexes until the pens are settled at the end. The drawing is moved out, so this can
// run only once.
Result Scene::finish() {
    Result r;
    if (!live()) {
        r.refused = refused_;
        return r;
    }
    // The page's pixels to plotter units, y turned up; a page of unknown size ends at the
    // strokes' lowest point.
    if (!page_known_) {
        page_w_ = page_h_ = 0;
        for (const Stroke& s : drawing_.strokes)
            for (const Point& p : s.points) {
                page_w_ = std::max(page_w_, p.x);
                page_h_ = std::max(page_h_, p.y);
            }
    }
    if (page_known_ && page_w_ > 0 && page_h_ > 0) clip_to_page();
    // With the default 40 units per millimetre, 96 pixels are 1016 units; on a page 96 pixels
    // high, y = 0 becomes 1016 and y = 96 becomes 0.
    const double k = options_.units_per_mm / kPxPerMm;
    for (Stroke& s : drawing_.strokes)
        for (Point& p : s.points) p = {p.x * k, (page_h_ - p.y) * k};
    if (page_known_) {
        r.page_width = page_w_ * k;
        r.page_height = page_h_ * k;
    }

    // Pens: first those asked for by name, then the rest in order of first appearance on the
    // pens left, wrapping round when there are more keys than pens.
    const int pens = std::max(1, options_.pens);
    // 0 marks a key that has no pen yet, which works because pens count from 1.
    std::vector<int> pen_of(keys_.size(), 0);
    std::set<int> taken;
    for (const PenChoice& c : options_.pen_choices) {
        // Colours are compared in their "#rrggbb" form, so "red" finds "#ff0000". A gradient's
        // url(#id) is no colour and is compared as written.
        const std::string want = options_.pens_by_layer ? c.key : colour_key(c.key);
        bool used = false;
        for (size_t i = 0; i < keys_.size(); ++i) {
            // A layer answers to its label or to its number. The empty key is ruled out first: it
            // belongs to no layer, and stoul would throw on it.
            const bool hit = options_.pens_by_layer
                                 ? (!keys_[i].empty() && (layers_[std::stoul(keys_[i]) - 1] == want || keys_[i] == want))
                                 : keys_[i] == (want.empty() ? c.key : want);
            // A key that has its pen keeps it, so the earlier of two choices for the same key
            // wins.
            if (hit && pen_of[i] == 0) {
                pen_of[i] = c.pen;
                taken.insert(c.pen);
                used = true;
            }
        }
        if (!used) r.notes.push_back("--pen " + c.key + "=" + std::to_string(c.pen) + ": nothing in the drawing is " +
                                     (options_.pens_by_layer ? "in that layer" : "that colour"));
    }
    std::vector<int> free;
    for (int p = 1; p <= pens; ++p)
        if (!taken.count(p)) free.push_back(p);
    size_t next = 0, wrapped = 0;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (pen_of[i] != 0) continue;
        if (next < free.size()) {
            pen_of[i] = free[next++];
        } else {
            // Once the free pens are used up, the count goes round all pens, including those asked
            // for by name. Four colours on three pens with no choices get 1, 2, 3, 1, and the note
            // says colours 4 and on start again.
            pen_of[i] = static_cast<int>(wrapped++ % static_cast<size_t>(pens)) + 1;
        }
    }
    if (wrapped > 0)
        r.notes.push_back(std::to_string(keys_.size()) + (options_.pens_by_layer ? " layers" : " colours") +
                          " for " + std::to_string(pens) + " pens: " + (options_.pens_by_layer ? "layers " : "colours ") +
                          std::to_string(keys_.size() - wrapped + 1) + " and on start again at pen 1");
    for (size_t i = 0; i < keys_.size(); ++i) {
        std::string what = keys_[i];
        if (options_.pens_by_layer) {
            what = keys_[i].empty() ? "outside the layers"
                                    : "layer " + keys_[i] + " '" + layers_[std::stoul(keys_[i]) - 1] + "'";
        }
        r.pens.push_back({what, pen_of[i]});
    }
    // Only now do strokes change from key indexes to pens; doing it earlier would lose the link to
    // keys_.
    for (Stroke& s : drawing_.strokes) s.pen = pen_of[static_cast<size_t>(s.pen)];
    r.drawing = std::move(drawing_);
    return r;
}

}  // namespace kora::drawing::svg
