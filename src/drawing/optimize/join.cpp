// SPDX-License-Identifier: MIT
#include <algorithm>
#include <optional>
#include <utility>

#include "detail.h"
#include "ends.h"

namespace kora::drawing::detail {

namespace {

bool joinable(const Stroke& s) { return reshapable(s) && s.points.size() >= 2; }

bool same_attributes(const Stroke& a, const Stroke& b) {
    return a.pen == b.pen && a.speed == b.speed && a.style == b.style;
}

std::vector<End> joinable_ends(const std::vector<Stroke>& strokes) {
    std::vector<End> ends;
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (!joinable(strokes[i])) continue;
        ends.push_back({strokes[i].points.front(), 2 * i});
        ends.push_back({strokes[i].points.back(), 2 * i + 1});
    }
    return ends;
}

class Joiner {
public:
    Joiner(std::vector<Stroke>& strokes, double tolerance)
        : strokes_(strokes), tolerance_(tolerance), index_(joinable_ends(strokes)), taken_(strokes.size(), false) {}

    void run() {
        std::vector<bool> gone(strokes_.size(), false);
        for (size_t i = 0; i < strokes_.size(); ++i) {
            if (gone[i] || !joinable(strokes_[i])) continue;
            // The chain grown from i takes its ends out of the index: nothing can join it later
            // that it did not find itself.
            take_out(i);
            std::vector<Point>& chain = strokes_[i].points;
            for (int side = 0; side < 2; ++side) {
                while (auto next = nearest_end(chain.back(), strokes_[i])) {
                    const size_t j = next->second / 2;
                    const bool at_first = next->second % 2 == 0;
                    take_out(j);
                    gone[j] = true;
                    std::vector<Point>& more = strokes_[j].points;
                    if (!at_first) std::reverse(more.begin(), more.end());
                    const size_t from = more.front() == chain.back() ? 1 : 0;
                    chain.insert(chain.end(), more.begin() + static_cast<std::ptrdiff_t>(from), more.end());
                    more.clear();
                }
                std::reverse(chain.begin(), chain.end());  // the other side, then back again
            }
        }
        size_t at = 0;
        std::erase_if(strokes_, [&](const Stroke&) { return gone[at++]; });
    }

private:
    // Ends are marked, not removed: a packed index answers faster than one kept up to date.
    void take_out(size_t i) { taken_[i] = true; }

    std::optional<End> nearest_end(Point p, const Stroke& like) {
        // Nearest first; ties keep the index's order, which the drawing alone decides.
        index_.within(p, tolerance_, found_);
        for (size_t f : found_) {
            const End& e = index_.at(f);
            if (!taken_[e.second / 2] && same_attributes(like, strokes_[e.second / 2])) return e;
        }
        return std::nullopt;
    }

    std::vector<Stroke>& strokes_;
    double tolerance_;
    EndIndex index_;
    std::vector<bool> taken_;
    std::vector<size_t> found_;
};

}  // namespace

void join(std::vector<Stroke>& strokes, double tolerance) { Joiner(strokes, tolerance).run(); }

}  // namespace kora::drawing::detail
