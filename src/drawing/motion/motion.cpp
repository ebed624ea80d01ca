// SPDX-License-Identifier: MIT
#include "motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kora::motion {

namespace {

// Reckons how long pen movements take. travel queues vectors with their length, direction and top
// speed, and plan takes them from the front, choosing speeds that still allow a stop at the end of
// the queue. spend adds the time to clock_. Pen lifts, drops and changes first empty the queue
// through finish, since they happen at a standstill.
constexpr double kG = 9806.65;  // mm/s^2

}  // namespace

Motion::Motion(const Mechanics& m) : m_(m), accel_(m.acceleration * kG), down_speed_(m.default_speed * 10) {}

void Motion::at(double now) { now_ = now; }

void Motion::spend(double seconds) {
    if (seconds <= 0) return;
    // Work starts when the mechanism is free or at the present time, whichever is later: clock_ 5,
    // now_ 7 and 1 second of work give 8.
    clock_ = std::max(clock_, now_) + seconds;
}

double Motion::segment_seconds(double mm, double v_in, double v_out, double v_max, double a) {
    if (mm <= 0) return 0;
    v_in = std::min(v_in, v_max);
    v_out = std::min(v_out, v_max);
    // The square of the speed reached by accelerating until braking must begin. For 10 mm at 10
    // mm/s^2 from rest to rest it is 100: peak 10 mm/s, 2 seconds.
    const double peak2 = (2 * a * mm + v_in * v_in + v_out * v_out) / 2;
    if (peak2 <= v_max * v_max) {
        const double peak = std::sqrt(peak2);
        return (2 * peak - v_in - v_out) / a;
    }
    // The distance used by both ramps; the rest runs at v_max. With v_max 5 in that example the
    // ramps take 2.5 mm and the whole 2.5 seconds.
    const double ramps = (2 * v_max * v_max - v_in * v_in - v_out * v_out) / (2 * a);
    return (2 * v_max - v_in - v_out) / a + (mm - ramps) / v_max;
}

// The junction deviation model: the speed at which a corner, rounded by the deviation, can be
// taken at the model's acceleration; straight on is the top speed, a reversal a stop.
double Motion::corner_speed(const Vector& a, const Vector& b) const {
    // The sign is reversed: straight on gives -1 and a reversal 1.
    const double cos_turn = -(a.ux * b.ux + a.uy * b.uy);
    const double limit = std::min(a.v_max, b.v_max);
    // Straight on would make half 1 and the division below one by zero.
    if (cos_turn <= -0.999999) return limit;
    if (cos_turn >= 0.999999) return 0;
    const double half = std::sqrt(0.5 * (1 - cos_turn));
    return std::min(limit, std::sqrt(accel_ * m_.corner_deviation * half / (1 - half)));
}

void Motion::plan(size_t count) {
    const size_t n = waiting_.size();
    count = std::min(count, n);
    if (count == 0) return;
    // Backwards from a stop after the last waiting vector: the most each may enter at.
    std::vector<double> entry(n);
    double exit = 0;
    for (size_t i = n; i-- > 0;) {
        double in = std::sqrt(exit * exit + 2 * accel_ * waiting_[i].mm);
        if (i > 0) in = std::min(in, corner_speed(waiting_[i - 1], waiting_[i]));
        entry[i] = std::min(in, waiting_[i].v_max);
        exit = entry[i];
    }
    for (size_t i = 0; i < count; ++i) {
        // The front is vector i on each pass, because the pass before removed its own; entry keeps
        // the original numbering.
        const Vector& v = waiting_[0];
        const double reachable = std::sqrt(entry_speed_ * entry_speed_ + 2 * accel_ * v.mm);
        const double out = i + 1 < n ? std::min(entry[i + 1], reachable) : 0;
        spend(segment_seconds(v.mm, entry_speed_, out, v.v_max, accel_));
        entry_speed_ = out;
        waiting_.pop_front();
    }
}

void Motion::finish() {
    plan(waiting_.size());
    entry_speed_ = 0;
}

void Motion::pen_down(bool down) {
    if (down == down_) return;
    finish();
    down_ = down;
    spend(down ? m_.drop_seconds : m_.lift_seconds);
}

void Motion::travel(hpgl::Point to, bool down) {
    const double dx = (to.x - at_.x) / m_.units_per_mm, dy = (to.y - at_.y) / m_.units_per_mm;
    at_ = to;
    const double mm = std::hypot(dx, dy);
    // A zero length has no direction to divide out, so nothing is queued.
    if (mm <= 0) return;
    if (down) stats_.pen_down_mm += mm;
    else stats_.pen_up_mm += mm;
    if (!waiting_.empty() && run_down_ != down) finish();
    run_down_ = down;
    waiting_.push_back({mm, dx / mm, dy / mm, down ? down_speed_ : m_.max_speed * 10});
    // The oldest vector is planned once eight others follow it.
    if (waiting_.size() > static_cast<size_t>(kLookAhead)) plan(1);
}

void Motion::move_to(hpgl::Point to) {
    pen_down(false);
    travel(to, false);
}

void Motion::draw_to(hpgl::Point to) {
    pen_down(true);
    ++stats_.vectors;
    travel(to, true);
}

void Motion::lift() { pen_down(false); }

void Motion::select_pen(int pen) {
    if (pen == pen_) return;
    pen_down(false);
    // pen_down returns early when the pen is already up, so pen-up moves may still be waiting
    // here.
    finish();
    // Putting a pen away and taking none is half a change, taking one from none the other half.
    const double share = (pen_ > 0 ? 0.5 : 0) + (pen > 0 ? 0.5 : 0);
    if (pen > 0) ++stats_.pen_changes;
    spend(share * m_.change_seconds);
    pen_ = pen;
}

void Motion::pen_speed(double cm_per_s) {
    const double v = cm_per_s > 0 ? std::min(cm_per_s, m_.max_speed) : m_.default_speed;
    // Queued vectors keep the speed they were given; the new one applies to later vectors.
    down_speed_ = v * 10;
}

}  // namespace kora::motion
