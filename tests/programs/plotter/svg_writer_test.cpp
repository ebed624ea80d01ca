// SPDX-License-Identifier: MIT
#include "svg_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "reader_support.h"

namespace kora::plotter {
namespace {

struct DrawnPage {
    double translate_x = 0, translate_y = 0;
    std::vector<Segment> segments;
};

// The text between `before` and the next `after` in `line`.
std::string between(const std::string& line, const std::string& before, const std::string& after) {
    const size_t a = line.find(before);
    if (a == std::string::npos) return {};
    const size_t b = line.find(after, a + before.size());
    return b == std::string::npos ? std::string{} : line.substr(a + before.size(), b - a - before.size());
}

// Reads the picture's paths back into strokes, page by page.
std::vector<DrawnPage> read_back(const std::string& svg) {
    std::vector<DrawnPage> pages;
    std::istringstream lines(svg);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("<g class=\"page\"", 0) == 0) {
            EXPECT_NE(line.find(") scale(1 -1)\""), std::string::npos) << line;
            std::istringstream t(between(line, "translate(", ")"));
            DrawnPage page;
            t >> page.translate_x >> page.translate_y;
            pages.push_back(page);
        } else if (line.rfind("<path ", 0) == 0) {
            EXPECT_FALSE(pages.empty());
            if (pages.empty()) break;
            const int pen = std::stoi(between(line, "data-pen=\"", "\""));
            EXPECT_EQ(between(line, "stroke=\"", "\""), pen_colour(pen));
            std::istringstream d(between(line, " d=\"", "\""));
            std::string op;
            Point at;
            while (d >> op) {
                Point p;
                p.x = std::stod(op.substr(1));
                d >> p.y;
                if (op[0] == 'L') pages.back().segments.push_back({at, p, pen});
                at = p;
            }
        }
    }
    return pages;
}

TEST(SvgWriter, StrokesComeBackFromThePicture) {
    std::vector<Page> pages(2);
    pages[0].segments = {seg(0, 0, 100, 0, 1), seg(100, 0, 100, 50.25, 1), seg(-40, 7, 3, 3, 2),
                         seg(5, 5, 5, 5, 3), seg(100, 50.25, 0, 0, 1)};
    pages[1].segments = {seg(-23784, -17685, 23784, 17685, 8)};
    const auto back = read_back(render_svg(pages));
    ASSERT_EQ(back.size(), 2u);
    // Each pen's strokes in their order; pens in ascending order.
    std::vector<Segment> first = back[0].segments;
    EXPECT_EQ(first, (std::vector<Segment>{seg(0, 0, 100, 0, 1), seg(100, 0, 100, 50.25, 1), seg(100, 50.25, 0, 0, 1),
                                           seg(-40, 7, 3, 3, 2), seg(5, 5, 5, 5, 3)}));
    EXPECT_EQ(back[1].segments, pages[1].segments);
}

TEST(SvgWriter, PagesStandOneBelowTheOtherWithYUp) {
    std::vector<Page> pages(2);
    pages[0].segments = {seg(1000, 2000, 3000, 6000)};
    pages[1].segments = {seg(0, 0, 10, 10)};
    const std::string svg = render_svg(pages);
    const auto back = read_back(svg);
    ASSERT_EQ(back.size(), 2u);
    // The first page's top (y 6000) sits at the margin and its left (x 1000) too.
    EXPECT_DOUBLE_EQ(back[0].translate_x, 400 - 1000);
    EXPECT_DOUBLE_EQ(back[0].translate_y, 400 + 6000);
    // The second page begins below the first: its height, then the gap.
    EXPECT_DOUBLE_EQ(back[1].translate_y, 400 + 4000 + 2000 + 10);
    // Width: the widest page and two margins; height: both pages, the gap and two margins.
    EXPECT_NE(svg.find("viewBox=\"0 0 2800 6810\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("width=\"70mm\" height=\"170.25mm\""), std::string::npos) << svg;
}

TEST(SvgWriter, PensHaveDistinctColours) {
    std::set<std::string> colours;
    for (int pen = 1; pen <= 8; ++pen) colours.insert(pen_colour(pen));
    EXPECT_EQ(colours.size(), 8u);
    EXPECT_STREQ(pen_colour(9), pen_colour(1));
}

TEST(SvgWriter, EmptyDrawingIsAPicture) {
    const std::string svg = render_svg({});
    EXPECT_NE(svg.find("<svg "), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(svg.find("<g "), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

}  // namespace
}  // namespace kora::plotter
