// SPDX-License-Identifier: MIT
#include "pstoedit_pens.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace kora::printer {

// Turns pstoedit's colour ids into plotter pens in two steps. The table text is parsed into ids
// with their colours, then each colour choice claims the id nearest to it. Strokes whose id was
// not claimed share out the remaining pens, and each stroke's pen is rewritten in place.
std::vector<TableColour> read_colour_table(std::string_view text) {
    std::vector<TableColour> table;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        TableColour c;
        // Lines without four numbers, blank ones among them, are dropped.
        if (std::sscanf(line.c_str(), "%d %lf %lf %lf", &c.pen, &c.r, &c.g, &c.b) == 4) table.push_back(c);
    }
    return table;
}

void put_table_pens(drawing::Drawing& d, const std::vector<TableColour>& table,
                    const std::vector<drawing::svg::PenChoice>& choices, int pens) {
    // Also ensures that the search below finds a nearest colour to dereference.
    if (table.empty()) return;
    std::map<int, int> pen_of;  // table id -> plotter pen
    std::set<int> taken;
    for (const drawing::svg::PenChoice& c : choices) {
        const std::string key = drawing::svg::colour_key(c.key);  // "#rrggbb"
        if (key.size() != 7) continue;
        const long rgb = std::strtol(key.c_str() + 1, nullptr, 16);
        const double r = double((rgb >> 16) & 0xff) / 255, g = double((rgb >> 8) & 0xff) / 255, b = double(rgb & 0xff) / 255;
        const TableColour* nearest = nullptr;
        double best = std::numeric_limits<double>::max();
        for (const TableColour& t : table) {
            const double dist = (t.r - r) * (t.r - r) + (t.g - g) * (t.g - g) + (t.b - b) * (t.b - b);
            // Strictly less: on a tie the earlier table line wins.
            if (dist < best) best = dist, nearest = &t;
        }
        // A later choice landing on the same id is ignored, and its pen stays free unless another
        // choice took it.
        if (pen_of.emplace(nearest->pen, c.pen).second) taken.insert(c.pen);  // the first choice wins
    }
    std::vector<int> free;
    for (int p = 1; p <= pens; ++p)
        if (!taken.count(p)) free.push_back(p);
    size_t next = 0, wrapped = 0;
    for (drawing::Stroke& s : d.strokes) {
        auto [it, fresh] = pen_of.emplace(s.pen, 0);
        // With 4 pens and pen 2 taken, new ids get 1, 3, 4; further ones go round all pens from 1,
        // sharing even the taken one.
        if (fresh) it->second = next < free.size() ? free[next++] : static_cast<int>(wrapped++ % size_t(pens)) + 1;
        s.pen = it->second;
    }
}

}  // namespace kora::printer
