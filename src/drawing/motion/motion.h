// SPDX-License-Identifier: MIT
// The time a plotter's mechanism takes for what the HP-GL interpreter hands it: each vector
// accelerated and braked within the model's limits, at the pen's speed down (VS) and the top
// speed up, slowing for corners planned a few vectors ahead, with the pen's lifts, drops and
// changes. kora-plotter --mechanics runs its buffer by it, kora-host --estimate adds it up.
//
// Time is the caller's: motion that is planned starts no earlier than the last `at(now)`, so
// a plotter waiting for data shows it as time gone.
#pragma once
#include <cstddef>
#include <deque>

#include "drawing/hpgl/vectors.h"
#include "mechanics.h"

namespace kora::motion {

struct MotionStats {
    double pen_down_mm = 0;
    double pen_up_mm = 0;
    size_t pen_changes = 0;  // pens taken up, the first one too
    size_t vectors = 0;      // drawn, dots included
};

class Motion : public hpgl::Sink {
public:
    explicit Motion(const Mechanics& m);

    // The caller's clock now: motion not yet planned starts no earlier.
    void at(double now);
    // When the mechanism will have done everything planned so far.
    double busy_until() const { return clock_; }
    // Plans what waits for vectors still to come: the pen stops at the end of it.
    void finish();
    const MotionStats& stats() const { return stats_; }

    void move_to(hpgl::Point to) override;
    void draw_to(hpgl::Point to) override;
    void lift() override;
    void select_pen(int pen) override;
    void pen_speed(double cm_per_s) override;

    // Seconds to cover `mm` from speed v_in to v_out (mm/s, both reachable), at most v_max,
    // accelerating and braking at `accel` (mm/s^2).
    static double segment_seconds(double mm, double v_in, double v_out, double v_max, double accel);

private:
    struct Vector {
        double mm;
        double ux, uy;   // direction
        double v_max;    // mm/s
    };
    void travel(hpgl::Point to, bool down);
    void pen_down(bool down);
    void plan(size_t count);  // the first `count` waiting vectors, the pen stopping after the rest
    void spend(double seconds);
    double corner_speed(const Vector& a, const Vector& b) const;

    Mechanics m_;
    double accel_;      // mm/s^2
    double down_speed_; // mm/s
    double clock_ = 0;
    double now_ = 0;
    hpgl::Point at_;
    bool down_ = false;
    int pen_ = 0;
    bool run_down_ = false;      // what the waiting vectors are
    std::deque<Vector> waiting_;
    double entry_speed_ = 0;     // of the first waiting vector, mm/s
    MotionStats stats_;
};

}  // namespace kora::motion
