// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <iostream>

#include "drawing/svg/reader.h"

namespace kora::drawing::svg {
namespace {

// Reads one small drawing with a path, a circle and a text, then prints the refusal flag, page
// size, strokes, pens and undrawn items. Nothing is asserted, so only a crash or an exception
// fails it.
TEST(SvgSmoke, Prints) {
    Options o;
    // The viewBox makes one drawing unit 1 mm, so the path's 10-unit first line spans 400 plotter
    // units.
    o.units_per_mm = 40;
    Result r = read_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50">
      <path d="M10 10 L20 10 C 30 10 30 20 20 20 Z" stroke="red" fill="none"/>
      <circle cx="50" cy="25" r="10" fill="blue"/>
      <text x="10" y="40" font-size="10">Hi</text>
    </svg>)", o);
    std::cout << "refused: " << r.refused << " page " << r.page_width << "x" << r.page_height << "\n";
    for (auto& s : r.drawing.strokes) {
        std::cout << "pen " << s.pen << ":";
        for (auto& p : s.points) std::cout << " " << p.x << "," << p.y;
        std::cout << "\n";
    }
    for (auto& p : r.pens) std::cout << p.what << " -> " << p.pen << "\n";
    for (auto& n : r.drawing.not_drawn) std::cout << "not drawn: " << n << "\n";
}

}  // namespace
}  // namespace kora::drawing::svg
