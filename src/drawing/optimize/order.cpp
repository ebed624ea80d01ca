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

constexpr size_t npos = EndIndex::npos;
// How many nearby ends a link's two ends are tried with.
constexpr size_t kNeighbours = 8;
// Longest run of places one move reverses or shifts: longer ones are rare gains at a cost that
// grows with the drawing.
constexpr size_t kMaxShift = 10000;
// A look-up of an end's neighbours costs about as much as this many tried moves.
constexpr size_t kLookUpWork = 200;
// Most strokes one move takes elsewhere: a plot marker or a letter is often two or three.
constexpr size_t kMaxRun = 3;
// Gains smaller than this are rounding, and taking them could undo and redo a move for ever.
constexpr double kLeastGain = 1e-6;

// A stroke that may be drawn the other way round: a dot is the same both ways.
bool flippable(const Stroke& s) { return reshapable(s) || s.points.size() == 1; }

struct Tour {
    std::vector<size_t> stroke;  // by place
    std::vector<char> reversed;  // by place; not vector<bool>, whose bits cost the moves dearly
};

Tour nearest_first(const std::vector<Stroke>& strokes, Point start, const EndIndex& all) {
    // Taken strokes are marked, and an index built afresh from what is left whenever half of
    // the one in use is taken or gone, so that the search does not wade through dead ends.
    std::vector<char> taken(strokes.size(), false);
    const EndIndex* index = &all;
    std::unique_ptr<EndIndex> rest;
    size_t dead = std::count_if(all.ends().begin(), all.ends().end(), [](const End& e) { return e.id == EndIndex::kGone; });
    Tour t;
    t.stroke.reserve(strokes.size());
    t.reversed.reserve(strokes.size());
    Point at = start;
    while (t.stroke.size() < strokes.size()) {
        if (2 * dead > index->size()) {
            std::vector<End> left;
            for (const End& e : index->ends()) {
                if (e.id != EndIndex::kGone && !taken[e.id / 2]) left.push_back(e);
            }
            rest = std::make_unique<EndIndex>(std::move(left), true);
            index = rest.get();
            dead = 0;
        }
        const EndIndex& ix = *index;
        const size_t slot = ix.nearest(at, [&](size_t s) { return ix.id(s) != EndIndex::kGone && !taken[ix.id(s) / 2]; });
        const size_t i = ix.id(slot) / 2;
        const bool reversed = ix.id(slot) % 2 == 1;
        const std::vector<Point>& pts = strokes[i].points;
        taken[i] = true;
        dead += pts.size() > 1 && reshapable(strokes[i]) ? 2 : 1;
        t.stroke.push_back(i);
        t.reversed.push_back(reversed);
        at = reversed ? pts.front() : pts.back();
    }
    return t;
}

// Local improvement of an open path from a fixed start, to a fixed finish when there is one.
// Link k leads into place k from e(k-1), the end of the stroke before it (e(-1) is the start);
// link n, after the last stroke, leads to the finish. Two moves, each tried from the nearest
// ends of a link's two ends:
// - 2-opt: places k..m-1 reversed (their order and each stroke's direction), which swaps links
//   e(k-1)->s(k) and e(m-1)->s(m) for e(k-1)->e(m-1) and s(k)->s(m);
// - a run of one to three strokes taken from its place into a link, either way round.
// A link is looked at again when a move changes it or a link next to it; the work stops at its
// budget.
class Improver {
public:
    Improver(const std::vector<Stroke>& strokes, Point start, std::optional<Point> finish, Tour& tour,
             const EndIndex& index)
        : strokes_(strokes), start_(start), finish_(finish), t_(tour), n_(tour.stroke.size()), place_(strokes.size()),
          index_(index), neighbours_(2 * strokes.size() + 2), looked_up_(2 * strokes.size() + 2, false) {
        for (size_t k = 0; k < n_; ++k) place_[t_.stroke[k]] = k;
        all_flippable_ = std::all_of(strokes.begin(), strokes.end(), flippable);
    }

    void run(size_t budget) {
        const size_t links = n_ + 1;  // link n, after the last stroke, costs nothing without a finish
        // The longest links first: they hold most of what can be won, and a drawing too large
        // for the budget still gets them.
        std::vector<size_t> order(links);
        std::vector<double> length(links);
        for (size_t k = 0; k < links; ++k) order[k] = k, length[k] = link(k);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return length[a] > length[b]; });
        std::deque<size_t> queue(order.begin(), order.end());
        std::vector<bool> queued(links, true);
        work_ = 0;
        while (!queue.empty() && work_ < budget) {
            const size_t k = queue.front();
            queue.pop_front();
            queued[k] = false;
            for (size_t c : improve_link(k)) {
                for (size_t q : {c - 1, c, c + 1}) {
                    if (q < links && !queued[q]) {
                        queued[q] = true;
                        queue.push_back(q);
                    }
                }
            }
        }
    }

private:
    static constexpr size_t kNone = npos;

    // A move: places k..m-1 reversed, or the run of places i..j put into link k, flipped or not.
    struct Move {
        enum { kReverse, kRun } kind;
        size_t i, j, k;
        bool flip;
        double gain;
    };

    Point first(size_t k) const {  // s(k); s(n) is the finish
        if (k == n_) return *finish_;
        const auto& p = strokes_[t_.stroke[k]].points;
        return t_.reversed[k] ? p.back() : p.front();
    }
    Point last(size_t k) const {  // e(k); e(-1) is the start
        if (k == kNone) return start_;
        const auto& p = strokes_[t_.stroke[k]].points;
        return t_.reversed[k] ? p.front() : p.back();
    }
    // The cost of going from p into place k: after the last place, to the finish or nothing.
    double to(Point p, size_t k) const { return k < n_ || finish_ ? distance(p, first(k)) : 0; }
    double link(size_t k) const { return to(last(k - 1), k); }

    // The place whose e() (as_last) or s() is the end `id`, or kNone when it is the other.
    size_t place_as(size_t id, bool as_last) const {
        const size_t k = place_[id / 2];
        if (strokes_[id / 2].points.size() == 1) return k;  // a dot is both
        const bool is_last = (id % 2 == 1) != (t_.reversed[k] != 0);
        return is_last == as_last ? k : kNone;
    }
    // The end id of place k's e() (as_last) or s().
    size_t end_id(size_t k, bool as_last) const {
        const size_t i = t_.stroke[k];
        const bool back = as_last != (t_.reversed[k] != 0);
        return strokes_[i].points.size() > 1 && back ? 2 * i + 1 : 2 * i;
    }

    bool flippable_places(size_t from, size_t to) {
        if (all_flippable_) return true;
        work_ += to - from;
        for (size_t q = from; q < to; ++q) {
            if (!flippable(strokes_[t_.stroke[q]])) return false;
        }
        return true;
    }

    // Reversing places k..m-1, 0 <= k < m <= n.
    void try_reverse(size_t k, size_t m, Move& best) {
        ++work_;
        if (k >= m || m > n_ || m - k > kMaxShift) return;
        const double before = link(k) + link(m);
        const double after = distance(last(k - 1), last(m - 1)) + to(first(k), m);
        const double gain = before - after;
        if (gain > best.gain && flippable_places(k, m)) best = {Move::kReverse, k, m, 0, true, gain};
    }

    // The run of places i..j (within the path) put into link k, entered at its first stroke's
    // start or, flipped, at its last stroke's end.
    void try_run(size_t i, size_t j, size_t k, bool flip, Move& best) {
        ++work_;
        if (i > j || j >= n_ || (k >= i && k <= j + 1)) return;
        if ((k < i ? j - k : k - i) > kMaxShift) return;
        const Point before = last(i - 1);
        const double removed = distance(before, first(i)) + to(last(j), j + 1) - to(before, j + 1);
        const Point a = last(k - 1), in = flip ? last(j) : first(i), out = flip ? first(i) : last(j);
        const double added = distance(a, in) + to(out, k) - to(a, k);
        const double gain = removed - added;
        if (gain > best.gain && (!flip || flippable_places(i, j + 1))) best = {Move::kRun, i, j, k, flip, gain};
    }

    // Tries the moves that give link k a nearer partner at either end and makes the best one
    // that gains. Returns the links it changed.
    std::vector<size_t> improve_link(size_t k) {
        Move best{Move::kReverse, 0, 0, 0, false, kLeastGain};
        // The link's first end, e(k-1), near an end of place r.
        for (size_t id : near(k == 0 ? start_id() : end_id(k - 1, true), k == 0 ? start_ : last(k - 1))) {
            if (const size_t r = place_as(id, true); r != kNone && r + 1 != k) {
                if (r >= k) try_reverse(k, r + 1, best);  // e(k-1) -> e(r)
                else try_reverse(r + 1, k, best);
                for (size_t len = 1; len <= kMaxRun && len <= r + 1; ++len) try_run(r + 1 - len, r, k, true, best);
            }
            if (const size_t r = place_as(id, false); r != kNone) {
                for (size_t len = 1; len <= kMaxRun; ++len) try_run(r, r + len - 1, k, false, best);
            }
        }
        // Its second end, s(k) (or the finish), near an end of place r.
        if (k < n_ || finish_) {
            for (size_t id : near(k == n_ ? finish_id() : end_id(k, false), first(k))) {
                if (const size_t r = place_as(id, false); r != kNone && r != k) {
                    if (r > k) try_reverse(k, r, best);  // s(k) -> s(r)
                    else try_reverse(r, k, best);
                    for (size_t len = 1; len <= kMaxRun; ++len) try_run(r, r + len - 1, k, true, best);
                }
                if (const size_t r = place_as(id, true); r != kNone) {
                    for (size_t len = 1; len <= kMaxRun && len <= r + 1; ++len) try_run(r + 1 - len, r, k, false, best);
                }
            }
        }
        if (best.gain <= kLeastGain) return {};
        if (best.kind == Move::kReverse) {
            reverse(best.i, best.j);
            return {best.i, best.j};
        }
        return move_run(best.i, best.j, best.k, best.flip);
    }

    void reverse(size_t k, size_t m) {
        work_ += m - k;
        std::reverse(t_.stroke.begin() + static_cast<std::ptrdiff_t>(k), t_.stroke.begin() + static_cast<std::ptrdiff_t>(m));
        auto rb = t_.reversed.begin();
        std::reverse(rb + static_cast<std::ptrdiff_t>(k), rb + static_cast<std::ptrdiff_t>(m));
        for (size_t q = k; q < m; ++q) {
            t_.reversed[q] = !t_.reversed[q];
            place_[t_.stroke[q]] = q;
        }
    }

    std::vector<size_t> move_run(size_t i, size_t j, size_t k, bool flip) {
        auto rotate = [&](size_t from, size_t mid, size_t to) {
            const auto f = static_cast<std::ptrdiff_t>(from), m = static_cast<std::ptrdiff_t>(mid),
                       e = static_cast<std::ptrdiff_t>(to);
            std::rotate(t_.stroke.begin() + f, t_.stroke.begin() + m, t_.stroke.begin() + e);
            std::rotate(t_.reversed.begin() + f, t_.reversed.begin() + m, t_.reversed.begin() + e);
        };
        const size_t len = j - i + 1;
        size_t lo, hi, at, gap;  // the places rotated, where the run went, the link that closed behind it
        if (k < i) {
            rotate(k, i, j + 1);
            lo = k, hi = j + 1, at = k, gap = j + 1;
        } else {
            rotate(i, j + 1, k);
            lo = i, hi = k, at = k - len, gap = i;
        }
        if (flip) reverse(at, at + len);
        for (size_t q = lo; q < hi; ++q) place_[t_.stroke[q]] = q;
        work_ += hi - lo;
        return {at, at + len, gap};
    }

    // Ids past the ends' for the start and the finish, whose neighbours are looked up like an end's.
    size_t start_id() const { return 2 * strokes_.size(); }
    size_t finish_id() const { return 2 * strokes_.size() + 1; }

    // The ends nearest to `id` at p, looked up when first wanted.
    const std::vector<size_t>& near(size_t id, Point p) {
        if (!looked_up_[id]) {
            looked_up_[id] = true;
            work_ += kLookUpWork;
            const size_t own = id / 2;  // the start's and the finish's match no stroke
            index_.nearest(
                p, kNeighbours,
                [&](size_t slot) { return index_.id(slot) != EndIndex::kGone && index_.id(slot) / 2 != own; }, found_);
            for (size_t f : found_) neighbours_[id].push_back(index_.id(f));
        }
        return neighbours_[id];
    }

    const std::vector<Stroke>& strokes_;
    Point start_;
    std::optional<Point> finish_;
    Tour& t_;
    size_t n_;
    std::vector<size_t> place_;
    const EndIndex& index_;
    std::vector<std::vector<size_t>> neighbours_;
    std::vector<bool> looked_up_;
    std::vector<size_t> found_;
    bool all_flippable_ = true;
    size_t work_ = 0;
};

}  // namespace

Point order(std::vector<Stroke>& strokes, Point start, std::optional<Point> finish, size_t work, const EndIndex& index) {
    if (strokes.empty()) return start;
    Tour tour = nearest_first(strokes, start, index);
    if (work > 0 && strokes.size() > 1) Improver(strokes, start, finish, tour, index).run(work);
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
