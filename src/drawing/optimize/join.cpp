// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "detail.h"
#include "ends.h"

namespace kora::drawing::detail {

namespace {

bool joinable(const Stroke& s) { return reshapable(s) && s.points.size() >= 2; }

bool same_attributes(const Stroke& a, const Stroke& b) {
    return a.pen == b.pen && a.speed == b.speed && a.style == b.style;
}

struct Partner {
    size_t end, other;
};

// Every joinable end's partners within the tolerance, by end and then nearest first (ties by
// id). The ends go into square cells as wide as the tolerance, sorted by cell: an end's
// partners lie in its own cell or the eight around it, and as the ends are visited in cell
// order, each of the three columns of cells next to it starts no earlier than it did for the
// end before. One sort and a pass, where a tree search per end cost several times as much.
// Where thousands of ends meet at one place (a starburst), every end looking at every other
// and keeping them all would cost the square of their number in time and memory: an end looks
// at so many ends near it and keeps the nearest few. Joins are a saving, never a must.
constexpr size_t kMostLooked = 64;
constexpr size_t kMostPartners = 8;

std::vector<Partner> partners(const std::vector<Stroke>& strokes, double tolerance, const EndIndex& index) {
    std::vector<char> can(strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i) can[i] = joinable(strokes[i]);
    struct Cell {
        int64_t x, y;
        size_t slot;
        bool operator<(const Cell& o) const { return x != o.x ? x < o.x : y != o.y ? y < o.y : slot < o.slot; }
    };
    // Far-off coordinates share the outermost cells: fewer cells, never a partner missed.
    constexpr double kLast = 4e18;
    const double width = tolerance > 0 ? tolerance : 1;
    auto cell_of = [&](double v) { return static_cast<int64_t>(std::clamp(std::floor(v / width), -kLast, kLast)); };
    std::vector<Cell> cells;
    for (size_t slot = 0; slot < index.size(); ++slot) {
        const size_t end = index.id(slot);
        if (end != EndIndex::kGone && can[end / 2]) cells.push_back({cell_of(index.at(slot).x), cell_of(index.at(slot).y), slot});
    }
    std::sort(cells.begin(), cells.end());
    std::vector<Partner> all;
    std::vector<std::pair<double, size_t>> near;  // squared distance, other end
    size_t column[3] = {0, 0, 0};                  // where the cells of x - 1, x and x + 1 begin
    const double limit = tolerance * tolerance;
    for (const Cell& c : cells) {
        const size_t end = index.id(c.slot);
        const Point p = index.at(c.slot);
        near.clear();
        size_t looked = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t x = c.x + dx, y0 = c.y - 1;
            size_t& k = column[dx + 1];
            while (k < cells.size() && (cells[k].x < x || (cells[k].x == x && cells[k].y < y0))) ++k;
            for (size_t q = k; q < cells.size() && cells[q].x == x && cells[q].y <= c.y + 1 && looked < kMostLooked; ++q) {
                const size_t other = index.id(cells[q].slot);
                if (other / 2 == end / 2) continue;
                ++looked;
                const Point o = index.at(cells[q].slot);
                const double d = (o.x - p.x) * (o.x - p.x) + (o.y - p.y) * (o.y - p.y);
                if (d < limit && same_attributes(strokes[end / 2], strokes[other / 2])) near.push_back({d, other});
            }
        }
        std::sort(near.begin(), near.end());
        if (near.size() > kMostPartners) near.resize(kMostPartners);
        for (const auto& [d, other] : near) all.push_back({end, other});
    }
    std::stable_sort(all.begin(), all.end(), [](const Partner& a, const Partner& b) { return a.end < b.end; });
    return all;
}

}  // namespace

void join(std::vector<Stroke>& strokes, double tolerance, EndIndex& index) {
    const std::vector<Partner> near = partners(strokes, tolerance, index);
    if (near.empty()) return;
    // A stroke is taken once it is in a chain: nothing joins a chain later that it did not
    // find itself.
    std::vector<bool> taken(strokes.size(), false), gone(strokes.size(), false);
    auto free_partner = [&](size_t end) {
        auto it = std::lower_bound(near.begin(), near.end(), end, [](const Partner& p, size_t e) { return p.end < e; });
        for (; it != near.end() && it->end == end; ++it) {
            if (!taken[it->other / 2]) return it->other;
        }
        return EndIndex::npos;
    };
    // The ends a stroke's chain has at its first and its last point.
    std::vector<std::pair<size_t, size_t>> chain_ends(strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i) chain_ends[i] = {2 * i, 2 * i + 1};

    for (size_t i = 0; i < strokes.size(); ++i) {
        if (taken[i] || !joinable(strokes[i])) continue;
        taken[i] = true;
        std::vector<Point>& chain = strokes[i].points;
        auto& [front, back] = chain_ends[i];
        for (int side = 0; side < 2; ++side) {
            for (size_t next = free_partner(back); next != EndIndex::npos; next = free_partner(back)) {
                const size_t j = next / 2;
                taken[j] = gone[j] = true;
                std::vector<Point>& more = strokes[j].points;
                if (next % 2 == 1) std::reverse(more.begin(), more.end());
                const size_t from = more.front() == chain.back() ? 1 : 0;
                chain.insert(chain.end(), more.begin() + static_cast<std::ptrdiff_t>(from), more.end());
                more.clear();
                back = next ^ 1;
            }
            std::reverse(chain.begin(), chain.end());  // the other side, then back again
            std::swap(front, back);
        }
    }

    // The index keeps the chains' outer ends, under their strokes' new places; the ends inside
    // a chain are gone.
    std::vector<size_t> now(2 * strokes.size(), EndIndex::kGone);
    for (size_t i = 0, kept = 0; i < strokes.size(); ++i) {
        if (gone[i]) continue;
        now[chain_ends[i].first] = 2 * kept;
        now[chain_ends[i].second] = 2 * kept + 1;
        ++kept;
    }
    for (size_t slot = 0; slot < index.size(); ++slot) {
        if (index.id(slot) != EndIndex::kGone) index.set_id(slot, now[index.id(slot)]);
    }
    size_t at = 0;
    std::erase_if(strokes, [&](const Stroke&) { return gone[at++]; });
}

}  // namespace kora::drawing::detail
