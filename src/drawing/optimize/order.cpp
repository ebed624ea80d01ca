// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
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

// What the order needs of a stroke, side by side: following the strokes' own point vectors
// costs a cache miss or two a look, and the order looks millions of times.
struct Tips {
    Point front, back;
    bool dot;        // one point: the same both ways, one end in the index
    bool flippable;  // may be drawn the other way round
};

std::vector<Tips> tips_of(const std::vector<Stroke>& strokes) {
    std::vector<Tips> tips(strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        const bool dot = s.points.size() == 1;
        tips[i] = {s.points.front(), s.points.back(), dot, dot || reshapable(s)};
    }
    return tips;
}

// A place of the path: its stroke, which way round, and where the pen enters and leaves it.
struct Place {
    Point first, last;
    size_t stroke;
    bool reversed;
};
using Tour = std::vector<Place>;

Place place_of(const std::vector<Tips>& tips, size_t stroke, bool reversed) {
    const Tips& t = tips[stroke];
    return reversed ? Place{t.back, t.front, stroke, true} : Place{t.front, t.back, stroke, false};
}

Tour nearest_first(const std::vector<Tips>& tips, Point start, const EndIndex& all) {
    // Taken strokes are marked, and an index built afresh from what is left whenever half of
    // the one in use is taken or gone, so that the search does not wade through dead ends.
    std::vector<char> taken(tips.size(), false);
    const EndIndex* index = &all;
    std::unique_ptr<EndIndex> rest;
    size_t dead = std::count_if(all.ends().begin(), all.ends().end(), [](const End& e) { return e.id == EndIndex::kGone; });
    Tour t;
    t.reserve(tips.size());
    Point at = start;
    while (t.size() < tips.size()) {
        if (4 * dead > 3 * index->size()) {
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
        taken[i] = true;
        dead += tips[i].flippable && !tips[i].dot ? 2 : 1;
        t.push_back(place_of(tips, i, ix.id(slot) % 2 == 1));
        at = t.back().last;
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
    Improver(const std::vector<Tips>& tips, Point start, std::optional<Point> finish, Tour& tour, const EndIndex& index)
        : tips_(tips), start_(start), finish_(finish), t_(tour), n_(tour.size()), place_(tips.size()), index_(index),
          neighbours_(2 * tips.size() + 2), looked_up_(2 * tips.size() + 2, false) {
        for (size_t k = 0; k < n_; ++k) place_[t_[k].stroke] = k;
        all_flippable_ = std::all_of(tips.begin(), tips.end(), [](const Tips& t) { return t.flippable; });
    }

    void run(size_t budget) {
        const size_t links = n_ + 1;  // link n, after the last stroke, costs nothing without a finish
        // The longest links first: they hold most of what can be won, and a drawing too large
        // for the budget still gets them.
        std::vector<size_t> order(links);
        std::vector<double> length(links);
        for (size_t k = 0; k < links; ++k) order[k] = k, length[k] = link(k);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return length[a] > length[b]; });
        queue_.assign(order.begin(), order.end());
        queued_.assign(links, true);
        work_ = 0;
        settle(budget);
        // What budget is left goes to kicks: the local optimum shaken where it is, settled
        // again, and kept only where the whole path came out shorter.
        uint64_t seed = 0x9E3779B97F4A7C15ull ^ n_;
        while (work_ < budget && n_ >= 4) kick(seed, budget);
    }

private:
    static constexpr size_t kNone = npos;
    // Most places a kick swaps on either side.
    static constexpr size_t kKickRun = 30;

    // The queued links improved until none gains or the budget is spent.
    void settle(size_t budget) {
        const size_t links = n_ + 1;
        while (!queue_.empty() && work_ < budget) {
            const size_t k = queue_.front();
            queue_.pop_front();
            queued_[k] = false;
            for (size_t c : improve_link(k)) {
                for (size_t q : {c - 1, c, c + 1}) {
                    if (q < links && !queued_[q]) {
                        queued_[q] = true;
                        queue_.push_back(q);
                    }
                }
            }
        }
    }

    // A fixed sequence (splitmix64): the same drawing, the same kicks.
    static uint64_t next(uint64_t& state) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Two neighbouring runs of places swapped (the path's double bridge), then settled; undone
    // unless the path is shorter for it.
    void kick(uint64_t& seed, size_t budget) {
        const size_t a = next(seed) % (n_ - 1);
        const size_t b = std::min(n_ - 1, a + 1 + next(seed) % kKickRun);
        const size_t c = std::min(n_, b + 1 + next(seed) % kKickRun);
        const Tour saved = t_;
        const std::vector<size_t> saved_place = place_;
        work_ += 2 * n_;
        const double before = length();
        std::rotate(t_.begin() + static_cast<std::ptrdiff_t>(a), t_.begin() + static_cast<std::ptrdiff_t>(b),
                    t_.begin() + static_cast<std::ptrdiff_t>(c));
        for (size_t q = a; q < c; ++q) place_[t_[q].stroke] = q;
        for (size_t k : {a, a + (c - b), c}) {
            for (size_t q : {k - 1, k, k + 1}) {
                if (q <= n_ && !queued_[q]) {
                    queued_[q] = true;
                    queue_.push_back(q);
                }
            }
        }
        settle(budget);
        if (length() < before - kLeastGain) return;
        t_ = saved;
        place_ = saved_place;
        queue_.clear();
        queued_.assign(n_ + 1, false);
    }

    double length() {
        work_ += n_;
        double sum = 0;
        for (size_t k = 0; k <= n_; ++k) sum += link(k);
        return sum;
    }

    // A move: places k..m-1 reversed, or the run of places i..j put into link k, flipped or not.
    struct Move {
        enum { kReverse, kRun } kind;
        size_t i, j, k;
        bool flip;
        double gain;
    };

    Point first(size_t k) const {  // s(k); s(n) is the finish
        return k == n_ ? *finish_ : t_[k].first;
    }
    Point last(size_t k) const {  // e(k); e(-1) is the start
        return k == kNone ? start_ : t_[k].last;
    }
    // The cost of going from p into place k: after the last place, to the finish or nothing.
    double to(Point p, size_t k) const { return k < n_ || finish_ ? distance(p, first(k)) : 0; }
    double link(size_t k) const { return to(last(k - 1), k); }

    // The place whose e() (as_last) or s() is the end `id`, or kNone when it is the other.
    size_t place_as(size_t id, bool as_last) const {
        const size_t k = place_[id / 2];
        if (tips_[id / 2].dot) return k;  // a dot is both
        const bool is_last = (id % 2 == 1) != t_[k].reversed;
        return is_last == as_last ? k : kNone;
    }
    // The end id of place k's e() (as_last) or s().
    size_t end_id(size_t k, bool as_last) const {
        const size_t i = t_[k].stroke;
        const bool back = as_last != t_[k].reversed;
        return !tips_[i].dot && back ? 2 * i + 1 : 2 * i;
    }

    bool flippable_places(size_t from, size_t to) {
        if (all_flippable_) return true;
        work_ += to - from;
        for (size_t q = from; q < to; ++q) {
            if (!tips_[t_[q].stroke].flippable) return false;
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
        std::reverse(t_.begin() + static_cast<std::ptrdiff_t>(k), t_.begin() + static_cast<std::ptrdiff_t>(m));
        for (size_t q = k; q < m; ++q) {
            Place& p = t_[q];
            std::swap(p.first, p.last);
            p.reversed = !p.reversed;
            place_[p.stroke] = q;
        }
    }

    std::vector<size_t> move_run(size_t i, size_t j, size_t k, bool flip) {
        auto rotate = [&](size_t from, size_t mid, size_t to) {
            const auto f = static_cast<std::ptrdiff_t>(from), m = static_cast<std::ptrdiff_t>(mid),
                       e = static_cast<std::ptrdiff_t>(to);
            std::rotate(t_.begin() + f, t_.begin() + m, t_.begin() + e);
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
        for (size_t q = lo; q < hi; ++q) place_[t_[q].stroke] = q;
        work_ += hi - lo;
        return {at, at + len, gap};
    }

    // Ids past the ends' for the start and the finish, whose neighbours are looked up like an end's.
    size_t start_id() const { return 2 * tips_.size(); }
    size_t finish_id() const { return 2 * tips_.size() + 1; }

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

    const std::vector<Tips>& tips_;
    std::deque<size_t> queue_;
    std::vector<bool> queued_;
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

Point order(std::vector<Stroke>& strokes, Point start, std::optional<Point> finish, size_t work, const EndIndex& index,
            bool from_nearest) {
    if (strokes.empty()) return start;
    const std::vector<Tips> tips = tips_of(strokes);
    Tour tour;
    if (from_nearest) {
        tour = nearest_first(tips, start, index);
    } else {
        tour.reserve(tips.size());
        for (size_t i = 0; i < tips.size(); ++i) tour.push_back(place_of(tips, i, false));
    }
    if (work > 0 && strokes.size() > 1) Improver(tips, start, finish, tour, index).run(work);
    std::vector<Stroke> out;
    out.reserve(strokes.size());
    for (const Place& p : tour) {
        Stroke& s = strokes[p.stroke];
        if (p.reversed) std::reverse(s.points.begin(), s.points.end());
        out.push_back(std::move(s));
    }
    strokes = std::move(out);
    return strokes.back().points.back();
}

}  // namespace kora::drawing::detail
