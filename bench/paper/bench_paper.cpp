// SPDX-License-Identifier: MIT
// Helpers of bench/paper/run_paper.py:
//
//   bench_paper greedy IN.hpgl OUT.hpgl   the file's strokes in plain nearest-neighbour order
//                                         (nothing joined or improved), as HP-GL
//   bench_paper speed N                   seconds to optimise N random lines, one JSON line
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "drawing/optimize/optimize.h"
#include "drawing/play/hpgl_drawing.h"

namespace {

using kora::drawing::Drawing;
using kora::drawing::Stroke;

// Returns the process's exit status: 1 when the input can't be opened or the output stream has
// failed, otherwise 0.
int greedy(const char* in, const char* out) {
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "bench_paper: can't read %s\n", in);
        return 1;
    }
    std::stringstream text;
    text << f.rdbuf();
    Drawing d = kora::drawing::read_hpgl(text.str());
    kora::drawing::OptimizeOptions o;
    o.join = o.simplify = o.improve = false;
    kora::drawing::optimize(d, o);
    std::ofstream w(out, std::ios::binary);
    // The host's sheet as read_hpgl has it: plotter units one to one.
    w << "IN;IP0,0,10000,7500;SC0,10000,0,7500;";
    // A starting value meant to match no stroke's pen, so that the first stroke writes its SP.
    // After that an SP appears just where the pen changes, the assignment inside the output
    // expression keeping track.
    int pen = -1;
    for (const Stroke& s : d.strokes) {
        if (s.pen != pen) w << "SP" << (pen = s.pen) << ";";
        w << "PU" << s.points[0].x << "," << s.points[0].y << ";PD";
        // A stroke of one point starts at index 0 and puts the pen down where it stands:
        // PU5,5;PD5,5; draws a dot. Longer strokes start at 1, the first point being in the PU
        // already: (0,0) (3,4) (6,8) gives PU0,0;PD3,4,6,8;.
        for (size_t i = s.points.size() > 1 ? 1 : 0; i < s.points.size(); ++i) {
            w << (i > 1 ? "," : "") << s.points[i].x << "," << s.points[i].y;
        }
        w << ";";
    }
    w << "PU;SP0;";
    return w ? 0 : 1;
}

int speed(size_t n) {
    // The seed is fixed, so that runs of one build with the same N time the same lines.
    std::mt19937 rng(100000);
    std::uniform_real_distribution<double> c(0, 16000);
    Drawing d;
    for (size_t i = 0; i < n; ++i) {
        Stroke s;
        s.points = {{c(rng), c(rng)}, {c(rng), c(rng)}};
        d.strokes.push_back(s);
    }
    // The clock starts once the lines exist, so that generating them is not counted. No options
    // are passed, so the defaults apply, unlike in greedy.
    const auto t0 = std::chrono::steady_clock::now();
    const kora::drawing::OptimizeStats st = kora::drawing::optimize(d);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("{\"strokes\": %zu, \"seconds\": %.3f, \"travel_before\": %.0f, \"travel_after\": %.0f}\n", n, seconds,
                st.travel_before, st.travel_after);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "greedy" && argc == 4) return greedy(argv[2], argv[3]);
    if (what == "speed" && argc == 3) return speed(std::strtoul(argv[2], nullptr, 10));
    std::fputs("usage: bench_paper greedy IN.hpgl OUT.hpgl | bench_paper speed N\n", stderr);
    return 2;
}
