// SPDX-License-Identifier: MIT
// The ends of strokes in a nanoflann k-d tree: the joins look up the ends near an end, the
// order the nearest end not yet taken, 2-opt each end's nearest few.
#pragma once
#include <nanoflann.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "drawing/strokes/drawing.h"

namespace kora::drawing::detail {

// An end of a stroke: 2 * stroke for its first point, 2 * stroke + 1 for its last.
using End = std::pair<Point, size_t>;

class EndIndex {
public:
    explicit EndIndex(std::vector<End> ends) : cloud_{std::move(ends)} {
        tree_ = std::make_unique<Tree>(2, cloud_, nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
        tree_->buildIndex();
    }

    size_t size() const { return cloud_.ends.size(); }
    const End& at(size_t i) const { return cloud_.ends[i]; }

    // The ends within `radius` of p, nearest first (ties by place in the index).
    void within(Point p, double radius, std::vector<size_t>& out) {
        out.clear();
        if (size() == 0) return;
        const double q[2] = {p.x, p.y};
        found_.clear();
        tree_->radiusSearch(q, radius * radius, found_, nanoflann::SearchParams(32, 0, false));
        std::sort(found_.begin(), found_.end());
        std::stable_sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        for (const auto& f : found_) out.push_back(f.first);
    }

    // The `k` ends nearest to p, nearest first.
    void nearest(Point p, size_t k, std::vector<size_t>& out) {
        out.assign(std::min(k, size()), 0);
        distances_.resize(out.size());
        const double q[2] = {p.x, p.y};
        out.resize(out.empty() ? 0 : tree_->knnSearch(q, out.size(), out.data(), distances_.data()));
    }

    // The nearest end that `wanted` accepts, or npos.
    template <class Wanted>
    size_t nearest_wanted(Point p, const Wanted& wanted) const {
        Nearest<Wanted> r{wanted};
        const double q[2] = {p.x, p.y};
        if (size() > 0) tree_->findNeighbors(r, q, nanoflann::SearchParams());
        return r.index;
    }

    static constexpr size_t npos = std::numeric_limits<size_t>::max();

private:
    static constexpr size_t kLeafSize = 16;

    struct Cloud {
        std::vector<End> ends;
        size_t kdtree_get_point_count() const { return ends.size(); }
        double kdtree_get_pt(size_t i, size_t dim) const { return dim == 0 ? ends[i].first.x : ends[i].first.y; }
        template <class Box>
        bool kdtree_get_bbox(Box&) const { return false; }
    };
    using Tree =
        nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud, double, size_t>, Cloud, 2, size_t>;

    // A result set of one that passes over the ends it is not to take.
    template <class Wanted>
    struct Nearest {
        using DistanceType = double;
        const Wanted& wanted;
        size_t index = npos;
        double best = std::numeric_limits<double>::max();
        size_t size() const { return index == npos ? 0 : 1; }
        bool full() const { return index != npos; }
        bool addPoint(double d, size_t i) {
            if ((d < best || (d == best && i < index)) && wanted(i)) {
                best = d;
                index = i;
            }
            return true;
        }
        double worstDist() const { return best; }
    };

    Cloud cloud_;
    std::unique_ptr<Tree> tree_;
    std::vector<std::pair<size_t, double>> found_;
    std::vector<double> distances_;
};

}  // namespace kora::drawing::detail
