// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a small drawing (strokes on a few pens, speeds, dashes, dots,
// ends that meet), optimised. What is drawn must stay within the tolerance both ways on the
// same pen, speed and line type, and the same drawing must come out the same again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coverage.h"
#include "drawing/optimize/optimize.h"
#include "fuzz_support.h"

namespace {

using kora::drawing::Drawing;
using kora::drawing::Point;
using kora::drawing::Stroke;

// Small enough that the brute-force coverage check stays quick.
constexpr size_t kMaxStrokes = 24;
constexpr double kTolerance = 2;

// Each stroke: a byte of pen (2 bits), dashed, speed and point count (1 to 4), then a signed
// byte for each coordinate, a plotter unit each, so that ends meet and near-meet often.
Drawing decode(const uint8_t* data, size_t size) {
    Drawing d;
    size_t at = 0;
    while (at < size && d.strokes.size() < kMaxStrokes) {
        const uint8_t head = data[at++];
        Stroke s;
        s.pen = head & 3;
        if (head & 4) s.style = kora::hpgl::LineStyle{false, 2, 4.0, 50};
        s.speed = head & 8 ? 10 : 0;
        const int n = (head >> 4) % 4 + 1;
        for (int i = 0; i < n && at + 1 < size; ++i, at += 2) {
            s.points.push_back({double(int8_t(data[at])), double(int8_t(data[at + 1]))});
        }
        if (!s.points.empty()) d.strokes.push_back(s);
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Drawing in = decode(data, size);
    Drawing out = in;
    kora::drawing::OptimizeOptions o;
    o.tolerance = kTolerance;
    const kora::drawing::OptimizeStats stats = kora::drawing::optimize(out, o);
    if (stats.strokes_after != out.strokes.size() || stats.strokes_before != in.strokes.size()) std::abort();
    for (const Stroke& s : out.strokes) {
        if (s.points.empty()) std::abort();
        for (Point p : s.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
        }
    }
    if (kora::drawing::test::uncovered(in, out, kTolerance)) std::abort();
    if (kora::drawing::test::uncovered(out, in, kTolerance)) std::abort();
    Drawing again = in;
    kora::drawing::optimize(again, o);
    if (again.strokes.size() != out.strokes.size()) std::abort();
    for (size_t i = 0; i < out.strokes.size(); ++i) {
        if (again.strokes[i].points != out.strokes[i].points || again.strokes[i].pen != out.strokes[i].pen) std::abort();
    }
    std::string shown;
    for (const Stroke& s : out.strokes) {
        shown += "pen " + std::to_string(s.pen) + ":";
        for (Point p : s.points) shown += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        shown += "\n";
    }
    kora::fuzz::show("", "", {{"strokes", shown}});
    return 0;
}
