// SPDX-License-Identifier: MIT
// A plot in simulated time: HP-GL bytes arriving on a serial line into the plotter's buffer,
// taken by the interpreter only while the mechanism is free, the line held while the buffer is
// full (as XOFF holds it). What kora-host --estimate and kora-plotter --render --mechanics
// reckon a plot's time by; a live kora-plotter --mechanics runs the same Motion on the clock.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "drawing/hpgl/interpreter.h"
#include "motion.h"

namespace kora::motion {

struct LineSetup {
    double chars_per_second = 960;  // 9600 baud, 7E1; 0: no limit
    // What the buffer holds before the plotter's XOFF stops the line (1024 bytes less the
    // 81-byte block the driver's handshake asks to keep free).
    size_t buffer = 1024 - 81;
};

struct PlotTime {
    double seconds = 0;           // from the first byte to the end of the last motion
    double line_seconds = 0;      // when the last byte had arrived
    std::vector<double> marks;    // when the first marks[k] bytes had all arrived
};

// Plays `bytes` into `interpreter`, which hands its vectors to `motion`. `marks` are byte
// counts in ascending order.
PlotTime play_in_time(std::string_view bytes, const LineSetup& line, hpgl::Interpreter& interpreter, Motion& motion,
                      std::span<const size_t> marks = {});

}  // namespace kora::motion
