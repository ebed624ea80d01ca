// SPDX-License-Identifier: MIT
#include "svg_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>

namespace kora::plotter {

namespace {

// Draws pages of pen segments as one SVG text, stacked from top to bottom. render_svg goes over
// the pages twice: first to measure each Box, because the header needs the full width and height,
// then to write one group a page with one path a pen. Coordinates stay in plotter units, and only
// the header converts to millimetres.
constexpr std::array<const char*, 8> kPenColours{
    "#000000", "#d62728", "#2ca02c", "#1f77b4", "#9467bd", "#ff7f0e", "#17becf", "#8c564b"};
constexpr double kUnitsPerMm = 40;
constexpr double kMargin = 400;     // 10 mm around the drawing
constexpr double kPageGap = 2000;   // 50 mm between pages
constexpr double kStrokeWidth = 14; // a 0.35 mm pen

// Shortest text that keeps a hundredth of a unit.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    // Zeros are cut only behind a decimal point: "12.50" becomes "12.5" and "3.00" becomes "3".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative such as -0.001 prints as "-0.00" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

// Starts inside out, so the first point added sets all four sides.
struct Box {
    double x1 = std::numeric_limits<double>::max();
    double y1 = std::numeric_limits<double>::max();
    double x2 = std::numeric_limits<double>::lowest();
    double y2 = std::numeric_limits<double>::lowest();
    void add(Point p) {
        x1 = std::min(x1, p.x);
        y1 = std::min(y1, p.y);
        x2 = std::max(x2, p.x);
        y2 = std::max(y2, p.y);
    }
};

}  // namespace

const char* pen_colour(int pen) {
    // The colours repeat after eight pens: pen 9 gives 8 % 8 = 0, the colour of pen 1. Pen 0 and
    // negative numbers take that colour too.
    return kPenColours[static_cast<size_t>((pen > 0 ? pen - 1 : 0) % kPenColours.size())];
}

std::string render_svg(std::span<const Page> pages) {
    std::vector<Box> boxes;
    double width = 0;
    double height = 0;
    for (const Page& page : pages) {
        Box box;
        for (const Segment& s : page.segments) {
            box.add(s.a);
            box.add(s.b);
        }
        boxes.push_back(box);
        width = std::max(width, box.x2 - box.x1);
        // The box is already in the list, so a size above 1 means a page came before and a gap is
        // due.
        height += (box.y2 - box.y1) + (boxes.size() > 1 ? kPageGap : 0);
    }
    width += 2 * kMargin;
    height += 2 * kMargin;

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width / kUnitsPerMm) +
           "mm\" height=\"" + number(height / kUnitsPerMm) + "mm\" viewBox=\"0 0 " + number(width) +
           " " + number(height) + "\">\n";
    double top = kMargin;
    for (size_t i = 0; i < pages.size(); ++i) {
        // In the flipped group box.y2 lands at `top`, box.y1 lower by the page's height, and
        // box.x1 at the left margin.
        const Box& box = boxes[i];
        // Plotter coordinates stay as they are inside the page; the transform puts y upwards.
        out += "<g class=\"page\" transform=\"translate(" + number(kMargin - box.x1) + " " +
               number(top + box.y2) + ") scale(1 -1)\" fill=\"none\" stroke-width=\"" +
               number(kStrokeWidth) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
        std::map<int, std::string> paths;
        // Where each pen's path last stopped. It is kept for each pen, so another pen's segments
        // in between don't break a line. The map order also means that paths are written by pen
        // number, not in drawing order.
        std::map<int, Point> ends;
        for (const Segment& s : pages[i].segments) {
            std::string& d = paths[s.pen];
            auto end = ends.find(s.pen);
            // A new M is needed only where the pen jumped: (0,0)-(10,0) followed by (10,0)-(10,5)
            // gives "M0 0 L10 0 L10 5".
            if (end == ends.end() || !(end->second == s.a)) {
                d += (d.empty() ? "M" : " M") + number(s.a.x) + " " + number(s.a.y);
            }
            d += " L" + number(s.b.x) + " " + number(s.b.y);
            ends[s.pen] = s.b;
        }
        for (const auto& [pen, d] : paths) {
            out += "<path data-pen=\"" + std::to_string(pen) + "\" stroke=\"" + pen_colour(pen) +
                   "\" d=\"" + d + "\"/>\n";
        }
        out += "</g>\n";
        top += (box.y2 - box.y1) + kPageGap;
    }
    out += "</svg>\n";
    return out;
}

}  // namespace kora::plotter
