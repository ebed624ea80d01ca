// SPDX-License-Identifier: MIT
#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "detail.h"
#include "ends.h"

namespace kora::drawing::detail {

namespace {

// How many nearby ends 2-opt tries to link each end with.
constexpr size_t kNeighbours = 8;
// Longest run of places one move reverses: longer ones are rare gains at a cost that grows
// with the drawing.
constexpr size_t kMaxReversal = 10000;
// A look-up of an end's neighbours costs about as much as this many tried moves.
constexpr size_t kLookUpWork = 200;

std::vector<End> ends_of(const std::vector<Stroke>& strokes) {
    std::vector<End> ends;
    ends.reserve(2 * strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i) {
        ends.push_back({strokes[i].points.front(), 2 * i});
        // A dot has one end; a dashed line is entered at its first point only.
        if (strokes[i].points.size() > 1 && reshapable(strokes[i])) ends.push_back({strokes[i].points.back(), 2 * i + 1});
    }
    return ends;
}

struct Tour {
    std::vector<size_t> stroke;  // by place
    std::vector<bool> reversed;  // by place
};

Tour nearest_first(const std::vector<Stroke>& strokes, Point start) {
    // Taken strokes are marked, and the index built afresh from what is left whenever half of
    // it is taken, so that the search does not wade through taken ends.
    std::vector<bool> taken(strokes.size(), false);
    std::vector<End> left = ends_of(strokes);
    auto index = std::make_unique<EndIndex>(left);
    size_t dead = 0;
    Tour t;
    t.stroke.reserve(strokes.size());
    Point at = start;
    while (t.stroke.size() < strokes.size()) {
        if (2 * dead > index->size()) {
            std::erase_if(left, [&](const End& e) { return taken[e.second / 2]; });
            index = std::make_unique<EndIndex>(left);
            dead = 0;
        }
        const EndIndex& ix = *index;
        const size_t f = ix.nearest_wanted(at, [&](size_t i) { return !taken[ix.at(i).second / 2]; });
        const size_t i = ix.at(f).second / 2;
        const bool reversed = ix.at(f).second % 2 == 1;
        const std::vector<Point>& pts = strokes[i].points;
        taken[i] = true;
        dead += pts.size() > 1 && reshapable(strokes[i]) ? 2 : 1;
        t.stroke.push_back(i);
        t.reversed.push_back(reversed);
        at = reversed ? pts.front() : pts.back();
    }
    return t;
}

// 2-opt on an open path from a fixed start: reversing places k..m-1 (their order and each
// stroke's direction) swaps the links e(k-1)->s(k) and e(m-1)->s(m) for e(k-1)->e(m-1) and
// s(k)->s(m); Or-opt moves one stroke into a link. Moves are tried from the nearest ends of
// each end, places whose links changed are looked at again, and the work stops at its budget.
class TwoOpt {
public:
    TwoOpt(const std::vector<Stroke>& strokes, Point start, Tour& tour)
        : strokes_(strokes), start_(start), t_(tour), place_(strokes.size()), index_(ends_of(strokes)),
          neighbours_(2 * strokes.size()), looked_up_(2 * strokes.size(), false) {
        for (size_t k = 0; k < t_.stroke.size(); ++k) place_[t_.stroke[k]] = k;
    }

    void run(size_t budget) {
        const size_t n = t_.stroke.size();
        // The longest links first: they hold most of what can be won, and a drawing too large
        // for the budget still gets them.
        std::vector<size_t> links(n);
        for (size_t k = 0; k < n; ++k) links[k] = k;
        std::vector<double> length(n);
        for (size_t k = 0; k < n; ++k) length[k] = distance(last(k == 0 ? npos : k - 1), first(k));
        std::stable_sort(links.begin(), links.end(), [&](size_t a, size_t b) { return length[a] > length[b]; });
        std::deque<size_t> queue(links.begin(), links.end());
        std::vector<bool> queued(n, true);
        size_t work = 0;
        while (!queue.empty() && work < budget) {
            const size_t k = queue.front();
            queue.pop_front();
            queued[k] = false;
            const auto changed = improve_link(k, work);
            if (!changed) continue;
            for (size_t c : {changed->first, changed->second}) {
                for (size_t q : {c - 1, c, c + 1}) {
                    if (q < n && !queued[q]) {
                        queued[q] = true;
                        queue.push_back(q);
                    }
                }
            }
        }
    }

private:
    Point first(size_t k) const {  // s(k)
        const auto& p = strokes_[t_.stroke[k]].points;
        return t_.reversed[k] ? p.back() : p.front();
    }
    Point last(size_t k) const {  // e(k); e(-1) is the start
        if (k == npos) return start_;
        const auto& p = strokes_[t_.stroke[k]].points;
        return t_.reversed[k] ? p.front() : p.back();
    }
    // The place whose e() (want_last) or s() is the end `id`, or npos when it is the other.
    size_t place_as(size_t id, bool want_last) const {
        const size_t k = place_[id / 2];
        const bool is_last = (id % 2 == 1) != t_.reversed[k];
        const auto& p = strokes_[id / 2].points;
        if (p.size() == 1) return k;  // a dot is both
        return is_last == want_last ? k : npos;
    }

    // The cost change of reversing places k..m-1, k < m <= n.
    double gain(size_t k, size_t m) const {
        const size_t n = t_.stroke.size();
        const Point a = last(k - 1), b = first(k), c = last(m - 1);
        double before = distance(a, b), after = distance(a, c);
        if (m < n) {
            const Point d = first(m);
            before += distance(c, d);
            after += distance(b, d);
        }
        return before - after;
    }

    bool reverse(size_t k, size_t m, size_t& work) {
        for (size_t q = k; q < m; ++q) {
            if (!reshapable(strokes_[t_.stroke[q]])) return false;
        }
        work += m - k;
        std::reverse(t_.stroke.begin() + static_cast<std::ptrdiff_t>(k), t_.stroke.begin() + static_cast<std::ptrdiff_t>(m));
        std::vector<bool>::iterator rb = t_.reversed.begin();
        std::reverse(rb + static_cast<std::ptrdiff_t>(k), rb + static_cast<std::ptrdiff_t>(m));
        for (size_t q = k; q < m; ++q) {
            t_.reversed[q] = !t_.reversed[q];
            place_[t_.stroke[q]] = q;
        }
        return true;
    }

    // Tries the moves that give link k (into place k) a nearer partner; the first that gains
    // is made. Returns the two links it changed.
    std::optional<std::pair<size_t, size_t>> improve_link(size_t k, size_t& work) {
        const size_t n = t_.stroke.size();
        struct Move {
            size_t k, m;
        };
        std::vector<Move> moves;
        // e(k-1) linked to another place's e(r): reverse from k to r, or from r+1 to k-1.
        // The start has no list: it is reached from s(k)'s side.
        if (k > 0) {
            for (size_t id : near(end_id(k - 1, true), work)) {
                const size_t r = place_as(id, true);
                if (r == npos || r == k - 1) continue;
                if (r >= k) moves.push_back({k, r + 1});
                else moves.push_back({r + 1, k});
            }
        }
        // s(k) linked to another place's s(r).
        for (size_t id : near(end_id(k, false), work)) {
            const size_t r = place_as(id, false);
            if (r == npos || r == k) continue;
            if (r > k) moves.push_back({k, r});
            else moves.push_back({r, k});
        }
        for (const Move& mv : moves) {
            ++work;
            if (mv.k >= mv.m || mv.m > n || mv.m - mv.k > kMaxReversal) continue;
            if (gain(mv.k, mv.m) > 1e-9 && reverse(mv.k, mv.m, work)) return std::pair{mv.k, mv.m};
        }
        // Or-opt: a stroke near e(k-1) taken from its place into link k, entered at that end;
        // or one near s(k), left from that end.
        for (int side = k > 0 ? 0 : 1; side < 2; ++side) {
            for (size_t id : near(side == 0 ? end_id(k - 1, true) : end_id(k, false), work)) {
                ++work;
                const size_t r = place_[id / 2];
                if (r + 1 == k || r == k || (r > k ? r - k : k - r) > kMaxReversal) continue;
                const bool at_last = (id % 2 == 1) != t_.reversed[r];  // the end is r's e() now
                const bool flip = side == 0 ? at_last : !at_last;
                if (flip && !reshapable(strokes_[t_.stroke[r]])) continue;
                if (relocation_gain(r, k, flip) > 1e-9) {
                    relocate(r, k, flip, work);
                    return std::pair{std::min(r, k), std::max(r, k)};
                }
            }
        }
        return std::nullopt;
    }

    // The cost change of moving place r (its direction flipped or not) into link k.
    double relocation_gain(size_t r, size_t k, bool flip) const {
        const size_t n = t_.stroke.size();
        const Point before_r = last(r == 0 ? npos : r - 1), r_in = first(r), r_out = last(r);
        double gain = distance(before_r, r_in);
        if (r + 1 < n) gain += distance(r_out, first(r + 1)) - distance(before_r, first(r + 1));
        const Point a = last(k - 1);
        const Point in = flip ? r_out : r_in, out = flip ? r_in : r_out;
        gain += distance(a, k < n ? first(k) : a) - distance(a, in) - (k < n ? distance(out, first(k)) : 0);
        return gain;
    }

    void relocate(size_t r, size_t k, bool flip, size_t& work) {
        auto rotate = [&](size_t from, size_t mid, size_t to) {
            std::rotate(t_.stroke.begin() + static_cast<std::ptrdiff_t>(from), t_.stroke.begin() + static_cast<std::ptrdiff_t>(mid),
                        t_.stroke.begin() + static_cast<std::ptrdiff_t>(to));
            std::vector<bool>::iterator rb = t_.reversed.begin();
            std::rotate(rb + static_cast<std::ptrdiff_t>(from), rb + static_cast<std::ptrdiff_t>(mid), rb + static_cast<std::ptrdiff_t>(to));
        };
        size_t lo, hi, at;
        if (r < k) {  // r ends up just before what was place k
            rotate(r, r + 1, k);
            lo = r, hi = k, at = k - 1;
        } else {
            rotate(k, r, r + 1);
            lo = k, hi = r + 1, at = k;
        }
        if (flip) t_.reversed[at] = !t_.reversed[at];
        for (size_t q = lo; q < hi; ++q) place_[t_.stroke[q]] = q;
        work += hi - lo;
    }

    // The ends nearest to end `id`, looked up when first wanted.
    const std::vector<size_t>& near(size_t id, size_t& work) {
        if (!looked_up_[id]) {
            looked_up_[id] = true;
            work += kLookUpWork;
            const auto& p = strokes_[id / 2].points;
            index_.nearest(id % 2 ? p.back() : p.front(), kNeighbours + 1, found_);
            for (size_t f : found_) {
                if (index_.at(f).second / 2 != id / 2) neighbours_[id].push_back(index_.at(f).second);
            }
        }
        return neighbours_[id];
    }

    // The end id of place k's e() (as_last) or s().
    size_t end_id(size_t k, bool as_last) const {
        const size_t i = t_.stroke[k];
        const bool back = as_last != t_.reversed[k];
        return strokes_[i].points.size() > 1 && back ? 2 * i + 1 : 2 * i;
    }

    static constexpr size_t npos = std::numeric_limits<size_t>::max();
    const std::vector<Stroke>& strokes_;
    Point start_;
    Tour& t_;
    std::vector<size_t> place_;
    EndIndex index_;
    std::vector<std::vector<size_t>> neighbours_;
    std::vector<bool> looked_up_;
    std::vector<size_t> found_;
};

}  // namespace

Point order(std::vector<Stroke>& strokes, Point start, bool improve, size_t work) {
    if (strokes.empty()) return start;
    Tour tour = nearest_first(strokes, start);
    if (improve && strokes.size() > 2) TwoOpt(strokes, start, tour).run(work);
    std::vector<Stroke> out;
    out.reserve(strokes.size());
    for (size_t k = 0; k < tour.stroke.size(); ++k) {
        Stroke& s = strokes[tour.stroke[k]];
        if (tour.reversed[k]) std::reverse(s.points.begin(), s.points.end());
        out.push_back(std::move(s));
    }
    strokes = std::move(out);
    return strokes.back().points.back();
}

}  // namespace kora::drawing::detail
