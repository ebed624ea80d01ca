// SPDX-License-Identifier: MIT
// Helpers shared by the plotter's tests: reading HP-GL into strokes, and an encoder of the
// HP-GL/2 encoded-polyline number format written from its definition.
#pragma once
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hpgl_reader.h"

namespace kora::plotter {

inline std::ostream& operator<<(std::ostream& os, const Segment& s) {
    return os << "(" << s.a.x << "," << s.a.y << ")-(" << s.b.x << "," << s.b.y << ") pen " << s.pen;
}

inline Segment seg(double x1, double y1, double x2, double y2, int pen = 1) {
    return {{x1, y1}, {x2, y2}, pen};
}

inline std::vector<Segment> all_segments(const HpglReader& reader) {
    std::vector<Segment> out;
    for (const Page& p : reader.pages()) out.insert(out.end(), p.segments.begin(), p.segments.end());
    return out;
}

inline constexpr ReaderSetup kUnclipped{kDefaultClip, false};

inline std::vector<Segment> read_hpgl(std::string_view text, ReaderSetup setup = kUnclipped) {
    HpglReader reader(setup);
    reader.feed(text);
    reader.finish();
    return all_segments(reader);
}

inline std::vector<Segment> read_hpgl_bytewise(std::string_view text, ReaderSetup setup = kUnclipped) {
    HpglReader reader(setup);
    for (char c : text) reader.feed(static_cast<unsigned char>(c));
    reader.finish();
    return all_segments(reader);
}

// One number of an encoded polyline: sign folded into bit 0, 5-bit (seven-bit mode) or 6-bit
// groups, least significant first, the last group marked by its own character range.
inline std::string encode_pe(int64_t v, bool seven_bit = true) {
    uint64_t u = v >= 0 ? uint64_t(v) * 2 : uint64_t(-v) * 2 + 1;
    const unsigned base = seven_bit ? 32 : 64;
    const unsigned last = seven_bit ? 95 : 191;
    std::string out;
    while (u >= base) {
        out.push_back(static_cast<char>(63 + u % base));
        u /= base;
    }
    out.push_back(static_cast<char>(last + u));
    return out;
}

inline std::string encode_pair(int64_t dx, int64_t dy, bool seven_bit = true) {
    return encode_pe(dx, seven_bit) + encode_pe(dy, seven_bit);
}

inline bool near(const Segment& a, const Segment& b, double tol) {
    return a.pen == b.pen && std::fabs(a.a.x - b.a.x) <= tol && std::fabs(a.a.y - b.a.y) <= tol &&
           std::fabs(a.b.x - b.b.x) <= tol && std::fabs(a.b.y - b.b.y) <= tol;
}

}  // namespace kora::plotter
