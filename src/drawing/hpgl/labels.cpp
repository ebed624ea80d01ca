// SPDX-License-Identifier: MIT
// Labels and the character group: sizes, directions, origins, and symbol mode.
#include "interpreter.h"

#include <algorithm>
#include <cmath>

#include "lettering.h"
#include "stick_font.h"
#include "units.h"

namespace kora::hpgl {

using namespace detail;

namespace {

// Text without a terminator is drawn and cleared each time it reaches this many bytes, which
// bounds the memory a label takes. The next piece goes on from cur_, where the last one left the
// pen.
constexpr size_t kMaxLabel = 4096;
constexpr double kInch = 1016;  // plotter units
// The default font's pitch and height, 9 characters an inch and 11.5 points, are one size: a
// font spaced by its height is as large as one of pitch 9 x 11.5 / height.
constexpr double kPitchTimesHeight = 9 * 11.5;
// The lean of the stick font's italic: tan 14 degrees.
constexpr double kItalicSlant = 0.25;

}  // namespace

// ---- handlers

void Interpreter::on_lb_start() {
    settle_dot();
    text_.clear();
}

void Interpreter::on_si(Params p) { label_size(p, false); }
void Interpreter::on_sr(Params p) { label_size(p, true); }

// Fewer than two numbers restore the default LabelSize, 0.75 % and 1.5 % of P2-P1, for SI as well
// as SR. Both branches clear from_font, so the size given here replaces one taken from SD or AD.
void Interpreter::label_size(Params p, bool relative) {
    if (p.size() >= 2) {
        size_ = {relative, p[0], p[1], false};
    } else {
        size_ = {};
        if (!relative) name("SI without a size (the relative default used)");
    }
}

void Interpreter::on_di(Params p) { direction(p, false); }
void Interpreter::on_dr(Params p) { direction(p, true); }

void Interpreter::direction(Params p, bool relative) {
    // 0,0 has no direction and a lone number is incomplete, so both leave the old direction
    // standing.
    if (p.size() >= 2 && (p[0] != 0 || p[1] != 0)) {
        run_ = p[0];
        rise_ = p[1];
        direction_relative_ = relative;
    } else if (p.empty()) {
        run_ = 1;
        rise_ = 0;
        direction_relative_ = relative;
    }
    // The carriage return point moves to the pen even when the numbers were ignored, so a later CR
    // comes back here.
    cr_point_ = cur_;
}

void Interpreter::on_sl(Params p) { slant_ = p.empty() ? 0 : std::clamp(p[0], -1e3, 1e3); }

void Interpreter::on_lo(Params p) {
    const int o = p.empty() ? 1 : whole(p[0]);
    // place_run splits the origin into a column and a row by division and remainder, which needs
    // these two ranges. Other numbers, apart from 21, keep the origin already set.
    if ((o >= 1 && o <= 9) || (o >= 11 && o <= 19)) origin_ = o;
    else if (o == 21) origin_ = 1;
}

void Interpreter::on_cp(Params p) { character_plot(p); }

void Interpreter::on_es(Params p) {
    // The extra space is a fraction of the cell, and a missing number counts as 0, so ES alone
    // removes it. With 0.5 the step grows from 1.5 to 2.25 character widths; with -1 the
    // characters fall on one another.
    extra_w_ = std::clamp(p.size() > 0 ? p[0] : 0, -100.0, 100.0);
    extra_h_ = std::clamp(p.size() > 1 ? p[1] : 0, -100.0, 100.0);
}

void Interpreter::on_cs(Params p) { standard_set_ = p.empty() ? 0 : whole(p[0]); }
void Interpreter::on_ca(Params p) { alternate_set_ = p.empty() ? 0 : whole(p[0]); }
void Interpreter::on_ss(Params) { alternate_ = false; }
void Interpreter::on_sa(Params) { alternate_ = true; }

void Interpreter::on_sd(Params p) { define_font(p, standard_font_); }
void Interpreter::on_ad(Params p) { define_font(p, alternate_font_); }

// SD and AD: kind and value pairs; alone, the default font. The font's size takes over from SI
// and SR, until they are given again.
void Interpreter::define_font(Params p, Font& font) {
    if (p.empty()) font = {};
    // Pairs change just the fields they name; the rest of the font keeps its values. An odd number
    // at the end has no value and is passed over.
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
        const double kind = std::trunc(p[i]), v = p[i + 1];
        if (kind == 2) {
            font.proportional = std::trunc(v) == 1;
        } else if (kind == 3 && v > 0 && v <= 1e4) {
            font.pitch = v;
        } else if (kind == 4 && v > 0 && v <= 1e4) {
            font.height = v;
        } else if (kind == 5) {
            font.italic = std::trunc(v) == 1 || std::trunc(v) == 2;
        } else if (kind == 6 && v != 0) {
            name("stroke weights (drawn at the pen's width)");
        } else if (kind == 7 && std::trunc(v) != 48) {
            name("typefaces other than the stick font (drawn in the stick font)");
        }
    }
    // Set whichever of the two fonts was defined. The size then comes from the font selected when
    // the label is drawn, so AD can change the size of text in the standard font too.
    size_.from_font = true;
}

const Interpreter::Font& Interpreter::font() const { return alternate_ ? alternate_font_ : standard_font_; }

void Interpreter::on_dt(Params p) { terminator_printed_ = !p.empty() && std::trunc(p[0]) == 0; }

void Interpreter::on_co_start() { quote_open_ = false; }
void Interpreter::on_wd_start() { name("WD (text for the plotter's display)"); }
void Interpreter::on_bl_start() { name("BL (buffered labels)"); }

// ---- lettering

// A font's cell is 1.5 character widths across and as high as a capital: the stick font's
// proportions at its default size.
double Interpreter::char_width() const {
    // Dividing by 1.5 here cancels the 1.5 in advance(). At pitch 9 the cell is 1016 / 9 = 112.9
    // units and the width 75.3, and the step comes out at 112.9 again, 9 characters an inch.
    if (size_.from_font) return font_cell() / 1.5;
    // The difference keeps its sign, so P2 to the left of P1 gives a negative width and mirrored
    // text. With P1 and P2 10000 units apart, the default 0.75 % makes 75 units.
    return size_.relative ? size_.width / 100 * (p2_.x - p1_.x) : size_.width * kCm;
}
double Interpreter::char_height() const {
    if (size_.from_font) return font_cell();
    return size_.relative ? size_.height / 100 * (p2_.y - p1_.y) : size_.height * kCm;
}
double Interpreter::font_cell() const {
    const Font& f = font();
    // A proportional font of 23 points counts as pitch 103.5 / 23 = 4.5, a cell of 225.8 units. A
    // fixed font goes by its pitch and its height has no effect.
    return kInch / (f.proportional ? kPitchTimesHeight / f.height : f.pitch);
}
Point Interpreter::text_direction() const {
    double x = run_, y = rise_;
    // Relative numbers are percentages of the P1-P2 frame, so the line turns with its shape: 1,1
    // in a frame of 10000 x 7500 gives (100, 75), or (0.8, 0.6) as a unit vector.
    if (direction_relative_) {
        x = run_ * (p2_.x - p1_.x) / 100;
        y = rise_ * (p2_.y - p1_.y) / 100;
    }
    const double len = std::hypot(x, y);
    // Written as !(len > 0) so that NaN also ends in the horizontal default and never reaches the
    // division.
    if (!(len > 0) || !std::isfinite(len)) return {1, 0};
    return {x / len, y / len};
}
// A character's cell: 1.5 character widths across, 2 character heights from line to line.
double Interpreter::advance() const { return 1.5 * char_width() * (1 + extra_w_); }
double Interpreter::line_feed() const { return 2 * char_height() * (1 + extra_h_); }

void Interpreter::label_char(unsigned char c) {
    if (c == terminator_) {
        // A control character such as the default 0x03 has no glyph, so it ends the label without
        // being added to the text.
        if (terminator_printed_ && c > 0x20 && c < 0x7F) text_.push_back(static_cast<char>(c));
        draw_label(text_);
        text_.clear();
        state_ = State::kIdle;
        return;
    }
    text_.push_back(static_cast<char>(c));
    if (text_.size() >= kMaxLabel) {
        // A label without end: drawn as it comes, a piece at a time.
        draw_label(text_);
        text_.clear();
    }
}

void Interpreter::draw_label(std::string_view text) {
    if (polygon_) {
        name("labels inside a polygon definition (left out)");
        return;
    }
    const int set = alternate_ ? alternate_set_ : standard_set_;
    if (set != 0) name("character set " + std::to_string(set) + " (drawn as the standard set)");
    if (StickFont::get() == nullptr) name("labels (the Hershey font rowmans cannot be loaded)");
    const bool dashed = !style_.solid;
    // The early return for polygons has to stay above this line, since the style is put back at
    // the end of the method.
    if (dashed) sink_.line_type(LineStyle{});  // lettering is drawn solid
    const Point d = text_direction();
    const Point nrm{-d.y, d.x};
    const double lf = line_feed();
    Point pen = cur_;
    Point line_start = cr_point_;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            pen = line_start;
            ++i;
        } else if (c == '\n') {
            // nrm points up from the line of text, so a line feed subtracts it. The pen keeps its
            // place along the line, and line_start goes down with it for a later CR.
            pen = {pen.x - lf * nrm.x, pen.y - lf * nrm.y};
            line_start = {line_start.x - lf * nrm.x, line_start.y - lf * nrm.y};
            ++i;
        } else if (c == '\b') {
            pen = {pen.x - advance() * d.x, pen.y - advance() * d.y};
            ++i;
        } else if (c == 0x0E || c == 0x0F) {
            // Shift out selects the alternate font and shift in the standard one. The choice
            // outlasts the label, as with SA and SS.
            alternate_ = c == 0x0E;
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            ++i;
        } else {
            // A run reaches to the next control character and is placed as a whole, so the label
            // origin centres or right-aligns each line by itself.
            size_t j = i;
            while (j < text.size()) {
                const unsigned char k = static_cast<unsigned char>(text[j]);
                if (k < 0x20 || k == 0x7F) break;
                ++j;
            }
            draw_run(text.substr(i, j - i), pen);
            i = j;
        }
    }
    if (dashed) sink_.line_type(style_);
    cur_ = clamp_point(pen);
}

Lettering Interpreter::lettering() const {
    // Italic adds its lean to that of SL, so both can act together.
    const double slant = font().italic ? slant_ + kItalicSlant : slant_;
    return {char_width(), char_height(), advance(), text_direction(), slant, origin_, font().proportional};
}

// One line's run of printable characters, placed by the label origin; the pen ends after it.
void Interpreter::draw_run(std::string_view run, Point& pen) {
    const Lettering l = lettering();
    // The origin shifts the letters, not the pen's final position. With origin 4, width 100 and
    // advance 150, three characters span 400 units and start 200 before the pen, which ends 450
    // past where it stood.
    const RunPlace place = place_run(run, l, pen);
    for (size_t k = 0; k < run.size(); ++k)
        draw_char(static_cast<unsigned char>(run[k]), character_start(place, l, run, k));
    pen = place.end;
}

void Interpreter::draw_char(unsigned char c, Point start) {
    if (StickFont::get() == nullptr) return;
    // The character keeps its space in the line, because draw_run places its neighbours without
    // regard to what is drawn.
    if (c >= 0x80) {
        name("label characters outside ASCII (left out)");
        return;
    }
    std::vector<Point> pts;
    const bool found = letter_strokes(c, lettering(), start, [&](std::span<const Point> line) {
        pts.clear();
        for (Point q : line) pts.push_back(clamp_point(q));
        trace(pts);
    });
    if (!found) name("label characters the font does not have");
    lift();
}

void Interpreter::character_plot(Params p) {
    const Point d = text_direction();
    const Point nrm{-d.y, d.x};
    if (p.size() < 2) {
        // CP alone: carriage return and line feed.
        const double lf = line_feed();
        // Here the carriage return point itself goes down a line and the pen follows it. CP with
        // two numbers moves the pen alone.
        cr_point_ = {cr_point_.x - lf * nrm.x, cr_point_.y - lf * nrm.y};
        cur_ = clamp_point(cr_point_);
        return;
    }
    // Positive lines go up, so CP 0,-1 moves one line down.
    const double along = p[0] * advance(), up = p[1] * line_feed();
    cur_ = clamp_point({cur_.x + along * d.x + up * nrm.x, cur_.y + along * d.y + up * nrm.y});
}

// Symbol mode: the character centred on each point the pen reaches.
void Interpreter::draw_symbol() {
    if (polygon_) return;
    const Point d = text_direction();
    const Point nrm{-d.y, d.x};
    const double w = char_width(), h = char_height();
    // Half a width back and half a height down puts the middle of the character on the point,
    // whatever label origin is set. At width 100 and height 150, horizontal text starts at (-50,
    // -75) from it.
    const Point origin{cur_.x - w / 2 * d.x - h / 2 * nrm.x, cur_.y - w / 2 * d.y - h / 2 * nrm.y};
    const bool dashed = !style_.solid;
    if (dashed) sink_.line_type(LineStyle{});
    draw_char(symbol_, origin);
    if (dashed) sink_.line_type(style_);
}

}  // namespace kora::hpgl
