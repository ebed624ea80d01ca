// SPDX-License-Identifier: MIT
// SVG text in the Hershey simplex font that HP-GL labels use: runs of characters placed by
// x, y, dx and dy, anchored at the start, middle or end of each chunk, at their font size.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "geometry.h"
#include "scene.h"

namespace kora::drawing::svg {

enum class Anchor { kStart, kMiddle, kEnd };

struct TextLook {
    PaintKey key;  // the pen; empty: not drawn
    double size = 16;
    Anchor anchor = Anchor::kStart;
    int layer = 0;
};

// A capital's height in ems: about what the sans-serif fonts that browsers use have.
inline constexpr double kCapHeightEm = 0.72;

// The text of one text element, tspans and all, in its user units (y down).
class TextRun {
public:
    explicit TextRun(const void* owner = nullptr) : owner_(owner) {}
    const void* owner() const { return owner_; }

    // Where the next characters go: a given x or y starts a new chunk there.
    void at_x(double x) { x_ = x; }
    void at_y(double y) { y_ = y; }
    void shift_x(double dx) { dx_ += dx; }
    void shift_y(double dy) { dy_ += dy; }
    void family(const std::string& name);
    void add(const std::string& utf8, const TextLook& look);

    void draw(const Affine& to_page, Scene& scene);

private:
    struct Piece {
        std::string text;  // ASCII; what the font lacks is 0x7f
        TextLook look;
        std::optional<double> x, y;
        double dx = 0, dy = 0;
    };

    const void* owner_;
    std::vector<Piece> pieces_;
    std::optional<double> x_, y_;
    double dx_ = 0, dy_ = 0;
    bool space_pending_ = false;  // a space at the end of the text so far (white space collapses)
    bool any_text_ = false;
    std::set<std::string> families_;
    bool lacked_ = false;
};

}  // namespace kora::drawing::svg
