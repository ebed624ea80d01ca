// SPDX-License-Identifier: MIT
#include "line_model.h"

#include <algorithm>
#include <limits>

namespace kora::motion {

// Simulates a serial line feeding a plotter, jumping from event to event. play_in_time moves t to
// the next byte's arrival or to the moment the mechanism is free, whichever is earlier, and feeds
// buffered bytes while the motion is idle. reader_of wraps an interpreter by reference, so the
// interpreter must outlive the reader.
ByteReader reader_of(hpgl::Interpreter& interpreter) {
    return {[&interpreter](unsigned char c) { interpreter.feed(c); }, [&interpreter] { interpreter.finish(); }};
}

PlotTime play_in_time(std::string_view bytes, const LineSetup& line, const ByteReader& reader, Motion& motion,
                      std::span<const size_t> marks) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    const size_t n = bytes.size();
    const size_t room = std::max<size_t>(line.buffer, 1);
    const double per_char = line.chars_per_second > 0 ? 1 / line.chars_per_second : 0;
    PlotTime out;
    size_t mark = 0;
    auto note_arrivals = [&](size_t arrived, double t) {
        while (mark < marks.size() && marks[mark] <= arrived) {
            out.marks.push_back(t);
            ++mark;
        }
    };
    note_arrivals(0, 0);

    double t = 0;
    double wire_start = 0;  // when the byte on the wire began; kNever while the buffer is full
    size_t arrived = 0, taken = 0;
    while (taken < n) {
        while (taken < arrived && motion.busy_until() <= t) {
            motion.at(t);
            reader.feed(static_cast<unsigned char>(bytes[taken++]));
            // Taking a byte from a full buffer makes room, so the held line starts sending again
            // now.
            if (wire_start == kNever && arrived < n && arrived - taken < room) wire_start = t;
        }
        const double next_byte = arrived < n && wire_start != kNever ? wire_start + per_char : kNever;
        const double pen_free = taken < arrived ? motion.busy_until() : kNever;
        if (next_byte == kNever && pen_free == kNever) break;  // cannot happen: nothing waits on anything
        // On a tie the byte arrives first.
        if (next_byte <= pen_free) {
            t = std::max(t, next_byte);
            ++arrived;
            note_arrivals(arrived, next_byte);
            out.line_seconds = next_byte;
            // With a buffer of 2, the second unread byte stops the line; arrived - taken thus
            // stays within room.
            wire_start = arrived - taken < room ? next_byte : kNever;
        } else {
            t = pen_free;
        }
    }
    motion.at(t);
    reader.finish();
    motion.finish();
    note_arrivals(n, t);
    out.seconds = std::max(t, motion.busy_until());
    return out;
}

}  // namespace kora::motion
