// SPDX-License-Identifier: MIT
// The ends of a pen's strokes in one nanoflann k-d tree that the steps share: the order looks up
// the nearest end not yet taken, the improvement each end's nearest few; the joins take the ends
// from it. The ends are kept in Morton order of their places: a walk over the index in its
// own order then looks up neighbours one after another, and a leaf's ends lie side by side in
// memory, which on large drawings is most of the look-ups' cost.
#pragma once
#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "drawing/strokes/drawing.h"

namespace kora::drawing::detail {

// An end of a stroke: id 2 * stroke for its first point, 2 * stroke + 1 for its last.
struct End {
    Point at;
    size_t id;
};

// The ends that matter to the order: a dot has one; a dashed line is entered at its first point
// only (its pattern runs from there).
inline std::vector<End> order_ends(const std::vector<Stroke>& strokes) {
    std::vector<End> ends;
    ends.reserve(2 * strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        ends.push_back({s.points.front(), 2 * i});
        if (s.points.size() > 1 && s.style.solid) ends.push_back({s.points.back(), 2 * i + 1});
    }
    return ends;
}

class EndIndex {
public:
    static constexpr size_t npos = std::numeric_limits<size_t>::max();
    static constexpr size_t kGone = npos;  // the id of an end no stroke has any more

    // `in_order`: the ends already lie in an order where neighbours lie together.
    explicit EndIndex(std::vector<End> ends, bool in_order = false) : cloud_{std::move(ends)} {
        if (!in_order) sort_by_place(cloud_.ends);
        tree_ = std::make_unique<Tree>(2, cloud_, nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
        tree_->buildIndex();
    }
    EndIndex(const EndIndex&) = delete;  // the tree holds a reference to the ends
    EndIndex& operator=(const EndIndex&) = delete;

    // Slots, in the index's own order.
    size_t size() const { return cloud_.ends.size(); }
    Point at(size_t slot) const { return cloud_.ends[slot].at; }
    size_t id(size_t slot) const { return cloud_.ends[slot].id; }
    void set_id(size_t slot, size_t id) { cloud_.ends[slot].id = id; }
    const std::vector<End>& ends() const { return cloud_.ends; }

    // The `k` slots nearest to p that `wanted` accepts, nearest first, ties by id.
    template <class Wanted>
    void nearest(Point p, size_t k, const Wanted& wanted, std::vector<size_t>& out) const {
        scratch_.clear();
        Nearest<Wanted> r{*this, wanted, k, scratch_};
        const double q[2] = {p.x, p.y};
        if (size() > 0 && k > 0) tree_->findNeighbors(r, q, nanoflann::SearchParams());
        out.clear();
        for (const auto& f : scratch_) out.push_back(f.second);
    }

    // The nearest slot that `wanted` accepts, or npos.
    template <class Wanted>
    size_t nearest(Point p, const Wanted& wanted) const {
        scratch_.clear();
        Nearest<Wanted> r{*this, wanted, 1, scratch_};
        const double q[2] = {p.x, p.y};
        if (size() > 0) tree_->findNeighbors(r, q, nanoflann::SearchParams());
        return scratch_.empty() ? npos : scratch_[0].second;
    }

private:
    // Small leaves: the order's look-ups outnumber the builds.
    static constexpr size_t kLeafSize = 16;

    static void sort_by_place(std::vector<End>& ends) {
        if (ends.size() < 2 || ends.size() > std::numeric_limits<uint32_t>::max()) return;
        double x0 = ends[0].at.x, y0 = ends[0].at.y, x1 = x0, y1 = y0;
        for (const End& e : ends) {
            x0 = std::min(x0, e.at.x), x1 = std::max(x1, e.at.x);
            y0 = std::min(y0, e.at.y), y1 = std::max(y1, e.at.y);
        }
        const double span = std::max(x1 - x0, y1 - y0);
        const double scale = span > 0 ? 65535.0 / span : 0;
        // Morton code above, place below: one integer sorts fastest.
        std::vector<uint64_t> keys(ends.size());
        for (size_t i = 0; i < ends.size(); ++i) {
            const auto qx = static_cast<uint32_t>((ends[i].at.x - x0) * scale);
            const auto qy = static_cast<uint32_t>((ends[i].at.y - y0) * scale);
            keys[i] = uint64_t{spread(qx) | spread(qy) << 1} << 32 | i;
        }
        std::sort(keys.begin(), keys.end());
        std::vector<End> sorted;
        sorted.reserve(ends.size());
        for (uint64_t k : keys) sorted.push_back(ends[k & 0xFFFFFFFF]);
        ends = std::move(sorted);
    }

    // The low 16 bits of v, one to every other bit.
    static uint32_t spread(uint32_t v) {
        v &= 0xFFFF;
        v = (v | v << 8) & 0x00FF00FF;
        v = (v | v << 4) & 0x0F0F0F0F;
        v = (v | v << 2) & 0x33333333;
        v = (v | v << 1) & 0x55555555;
        return v;
    }

    struct Cloud {
        std::vector<End> ends;
        size_t kdtree_get_point_count() const { return ends.size(); }
        double kdtree_get_pt(size_t i, size_t dim) const { return dim == 0 ? ends[i].at.x : ends[i].at.y; }
        template <class Box>
        bool kdtree_get_bbox(Box&) const { return false; }
    };
    using Tree =
        nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud, double, size_t>, Cloud, 2, size_t>;

    // The k nearest slots that `wanted` accepts (squared distance, slot), kept in order; it
    // passes over the others.
    template <class Wanted>
    struct Nearest {
        using DistanceType = double;
        const EndIndex& index;
        const Wanted& wanted;
        size_t k;
        std::vector<std::pair<double, size_t>>& found;
        double worst = std::numeric_limits<double>::max();
        size_t size() const { return found.size(); }
        bool full() const { return found.size() == k; }
        bool addPoint(double d, size_t slot) {
            if (full() && !before(d, slot, found.back())) return true;
            if (!wanted(slot)) return true;
            if (full()) found.pop_back();
            auto it = found.end();
            while (it != found.begin() && before(d, slot, *(it - 1))) --it;
            found.insert(it, {d, slot});
            if (full()) worst = std::nextafter(found.back().first, std::numeric_limits<double>::max());
            return true;
        }
        // Just past the worst kept: the tree passes over a point no nearer than this, and one
        // as near as the worst must still come to addPoint, where the lower id wins the tie.
        double worstDist() const { return worst; }
        bool before(double d, size_t slot, const std::pair<double, size_t>& f) const {
            return d < f.first || (d == f.first && index.id(slot) < index.id(f.second));
        }
    };

    Cloud cloud_;
    std::unique_ptr<Tree> tree_;
    mutable std::vector<std::pair<double, size_t>> scratch_;  // a search's best so far
};

}  // namespace kora::drawing::detail
