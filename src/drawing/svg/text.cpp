// SPDX-License-Identifier: MIT
#include "text.h"

#include <cmath>

#include "drawing/hpgl/stick_font.h"

namespace kora::drawing::svg {

namespace {

// Not a printable character, and as_ascii gives it for nothing the font can draw, so it can stand
// in a piece's text as a mark for a missing one.
constexpr char kLacking = 0x7f;

// A code point as the font's ASCII, where one stands for it; kLacking where none does.
char as_ascii(uint32_t c) {
    if (c >= 0x20 && c < 0x7f) return static_cast<char>(c);
    switch (c) {
        case 0x00a0: case 0x2002: case 0x2003: case 0x2009: return ' ';
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return '-';
        case 0x2018: case 0x2019: case 0x2032: return '\'';
        case 0x201c: case 0x201d: case 0x2033: return '"';
        case 0x00b7: case 0x2022: case 0x22c5: return '.';
        case 0x00d7: return 'x';
        default: return kLacking;
    }
}

// These names ask for a kind of font rather than a certain one, so they are not reported as
// replaced.
bool generic(const std::string& family) {
    return family == "serif" || family == "sans-serif" || family == "monospace" || family == "cursive" ||
           family == "fantasy";
}

}  // namespace

void TextRun::family(const std::string& names) {
    // The first family of the list is the one asked for.
    std::string first = names.substr(0, names.find(','));
    while (!first.empty() && (first.front() == ' ' || first.front() == '\'' || first.front() == '"')) first.erase(0, 1);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\'' || first.back() == '"')) first.pop_back();
    // The set keeps a family used by many runs to one note: "'Open Sans', Arial" adds Open Sans
    // alone.
    if (!first.empty() && !generic(first)) families_.insert(first);
}

void TextRun::add(const std::string& utf8, const TextLook& look) {
    Piece p;
    p.look = look;
    p.x = x_;
    p.y = y_;
    p.dx = dx_;
    p.dy = dy_;
    // A position serves one piece. With x_ and y_ cleared, the next piece follows on from where
    // this one's text ends unless it is given its own.
    x_.reset();
    y_.reset();
    dx_ = dy_ = 0;
    // White space as SVG's default xml:space has it: line ends dropped, tabs and runs of
    // spaces one space, none at the start.
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        uint32_t c = b;
        // The first byte tells how many more belong to the character, and the mask keeps its own
        // bits. E2 80 99 has two more and starts from 2, then gives 0x80 and 0x2019, the right
        // single quote. The loop below also stops at the end of the text, so a sequence cut short
        // reads nothing past it.
        int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
        if (b >= 0x80) c = b & (0x3f >> extra);
        ++i;
        for (; extra > 0 && i < utf8.size(); --extra, ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3f);
        if (c == '\n' || c == '\r') continue;
        if (c == '\t') c = ' ';
        if (c == ' ') {
            // Both flags outlive the call, so spaces collapse across pieces: "a " followed by " b"
            // gives one space, and a space after the last character is never drawn.
            if (any_text_) space_pending_ = true;
            continue;
        }
        if (space_pending_) {
            p.text.push_back(' ');
            space_pending_ = false;
        }
        const char a = as_ascii(c);
        if (a == kLacking) lacked_ = true;
        p.text.push_back(a);
        any_text_ = true;
    }
    // A space at a piece's end belongs to the next piece, if any comes.
    if (!p.text.empty() || p.x || p.y || p.dx != 0 || p.dy != 0) pieces_.push_back(std::move(p));
}

// Two passes are needed: an anchor moves a whole chunk by its width, which is known only when all
// its pieces have been measured. The first pass finds each piece's place, the second draws.
void TextRun::draw(const Affine& to_page, Scene& scene) {
    for (const std::string& f : families_) scene.name("font family '" + f + "' (drawn in the Hershey simplex font)");
    if (lacked_) scene.name("text characters the Hershey simplex font does not have (left out)");
    const hpgl::StickFont* font = hpgl::StickFont::get();
    if (font == nullptr) {
        if (!pieces_.empty()) scene.name("text (the Hershey font rowmans cannot be loaded)");
        return;
    }
    // The text's width in user units. A missing character takes the room of an 'n', so what
    // follows it is not pulled together.
    auto advance = [&](char c, double size) {
        const double a = font->glyph_width(static_cast<unsigned char>(c == kLacking ? 'n' : c));
        return a * kCapHeightEm * size * hpgl::StickFont::kCellAspect;
    };
    // The pen's place for each piece, then each chunk moved by its anchor.
    struct Placed {
        double x, y, shift = 0;
    };
    std::vector<Placed> placed(pieces_.size());
    double x = 0, y = 0;
    size_t chunk = 0;
    // A chunk runs from one absolute position to the next and takes the anchor of its first piece.
    // One that starts at 100 and ends at 160 moves by -30 for the middle and by -60 for the end.
    auto end_chunk = [&](size_t upto, double end_x) {
        if (upto == chunk) return;
        const Anchor a = pieces_[chunk].look.anchor;
        const double width = end_x - placed[chunk].x;
        const double shift = a == Anchor::kMiddle ? -width / 2 : a == Anchor::kEnd ? -width : 0;
        for (size_t i = chunk; i < upto; ++i) placed[i].shift = shift;
        chunk = upto;
    };
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& p = pieces_[i];
        // This comes before x is changed, since x is still the end of the chunk being closed.
        if (p.x || p.y) end_chunk(i, x);
        if (p.x) x = *p.x;
        if (p.y) y = *p.y;
        x += p.dx;
        y += p.dy;
        placed[i] = {x, y};
        for (char c : p.text) x += advance(c, p.look.size);
    }
    end_chunk(pieces_.size(), x);

    for (size_t i = 0; i < pieces_.size() && scene.live(); ++i) {
        const Piece& p = pieces_[i];
        // A piece without a paint draws nothing, but the first pass has already made room for it.
        if (p.look.key.empty()) continue;
        const double cap = kCapHeightEm * p.look.size;
        const double cell = cap * hpgl::StickFont::kCellAspect;
        double pen = placed[i].x + placed[i].shift;
        std::vector<Polyline> lines;
        for (char c : p.text) {
            const double a = font->glyph_width(static_cast<unsigned char>(c));
            if (c != kLacking) {
                font->draw(static_cast<unsigned char>(c), [&](std::span<const Point> stroke) {
                    Polyline l;
                    // A point at 0.5 across the cell lands half the glyph's width past the pen:
                    // with a width of 0.8, at 0.4 of a cell. y is subtracted because the glyph's y
                    // goes up and the page's goes down.
                    for (Point q : stroke)
                        l.points.push_back(to_page({pen + (q.x - 0.5 + a / 2) * cell, placed[i].y - q.y * cap}));
                    // A dot is given a second, equal point so that it is a stroke with two ends.
                    if (l.points.size() == 1) l.points.push_back(l.points.front());
                    lines.push_back(std::move(l));
                });
            }
            // The same advance as in the first pass; were the two to differ, anchored text would
            // no longer fit its shift.
            pen += advance(c, p.look.size);
        }
        // The look has neither fill nor dashes, so letters come out as solid lines and are never
        // hatched.
        ShapeLook look;
        look.outline = p.look.key;
        scene.add_shape(lines, look, p.look.layer);
    }
}

}  // namespace kora::drawing::svg
