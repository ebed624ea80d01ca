// SPDX-License-Identifier: MIT
// How each plotter model moves, in the menu's order (model 1 is the 7475). The one place that
// says which figures are published and which are ours:
//
//   published (as the issue that asked for this model quotes them): the 7475's top speed of
//     38.1 cm/s; 2 g for the 7470A/7475A and 6 g for the 7550A. The other models' top speeds
//     are the pen speed limits of the driver's model table (VS accepts no more).
//   our choice: the other models' accelerations, the default pen-down speed (the top speed,
//     as on the 7475), the corner model and its deviation, the pen lift, drop and change times,
//     and the look-ahead of 8 vectors over which corners are planned.
#pragma once

namespace kora::motion {

struct Mechanics {
    const char* name;
    double units_per_mm;     // plotter units
    double max_speed;        // cm/s: pen up always, pen down at most
    double default_speed;    // cm/s, pen down without VS
    double acceleration;     // g
    double corner_deviation; // mm: how far a corner may be rounded at speed (sets its speed)
    double lift_seconds;     // pen up
    double drop_seconds;     // pen down
    double change_seconds;   // one pen put back, another taken
};

constexpr int kModels = 10;

// Model 1 to 10; anything else is the 7475.
const Mechanics& mechanics_of(int model);

// Vectors planned ahead: a corner's speed is set knowing this many that follow.
constexpr int kLookAhead = 8;

}  // namespace kora::motion
