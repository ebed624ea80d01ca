// SPDX-License-Identifier: MIT
// A plot in simulated time: HP-GL bytes arriving on a serial line into the plotter's buffer,
// taken by the interpreter only while the mechanism is free, the line held while the buffer is
// full (as XOFF holds it). What kora-host --estimate and kora-plotter --render --mechanics
// reckon a plot's time by; a live kora-plotter --mechanics runs the same Motion on the clock.
#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "drawing/hpgl/interpreter.h"
#include "motion.h"

namespace kora::motion {

// The block the driver's handshake (ESC.I81) asks the plotter to keep free before XOFF.
inline constexpr size_t kHandshakeBlock = 81;

struct LineSetup {
    double chars_per_second = 960;  // 9600 baud, 7E1; 0: no limit
    // What the buffer holds before the plotter's XOFF stops the line.
    size_t buffer = 1024 - kHandshakeBlock;
};

// A line of `chars_per_second` into a plotter buffer of `buffer_size` bytes.
inline LineSetup line_into(double chars_per_second, size_t buffer_size) {
    return {chars_per_second, buffer_size > kHandshakeBlock ? buffer_size - kHandshakeBlock : buffer_size};
}

struct PlotTime {
    double seconds = 0;           // from the first byte to the end of the last motion
    double line_seconds = 0;      // when the last byte had arrived
    std::vector<double> marks;    // when the first marks[k] bytes had all arrived
};

// What takes the bytes the plotter works off: an interpreter whose sink is, or tells, `motion`.
struct ByteReader {
    std::function<void(unsigned char)> feed;
    std::function<void()> finish;  // the end of the data
};
ByteReader reader_of(hpgl::Interpreter& interpreter);

// Plays `bytes` into `reader`, whose vectors reach `motion`. `marks` are byte counts in
// ascending order.
PlotTime play_in_time(std::string_view bytes, const LineSetup& line, const ByteReader& reader, Motion& motion,
                      std::span<const size_t> marks = {});

}  // namespace kora::motion
