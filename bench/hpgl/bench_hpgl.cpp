// SPDX-License-Identifier: MIT
// How fast motions become HP-GL in each form, and how many bytes a segment costs on the line.
// Output goes to a file whose writes are counted and thrown away, one write per text as the
// channel does it, so the figures include the per-text cost of the way out. Google Benchmark's
// JSON on standard output (its console table with --benchmark_format=console).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "core/models.h"
#include "fake_platform.h"
#include "hpgl/encoded.h"
#include "hpgl/motion.h"

namespace kora {
namespace {

class DiscardingPlatform : public test::FakePlatform {
public:
    bool file_write(FileHandle, const uint8_t*, size_t n) override {
        bytes += n;
        ++writes;
        return true;
    }
    uint64_t bytes = 0;
    uint64_t writes = 0;
};

constexpr int kModelDraftPro = 8;      // absolute motions
constexpr int kModelDraftProDxl = 9;   // encoded polylines

struct Bench {
    DiscardingPlatform sys;
    DriverState st;

    // The state begin plot leaves: pen up, nothing drawn, an encoded instruction open at 0, 0.
    explicit Bench(int model) {
        st.sys = &sys;
        st.resident = 1;
        apply_model(st, kModelTable[model - 1]);
        st.out_file = sys.file_open("discard.plt", FileMode::Write, false);
        st.to_file = 1;
        st.pen_state = kora::kPenUp;
        if ((st.model_flags & CAP_ENCODED) != 0) st.encoded_open = 1;
    }
    void request(uint16_t code, uint16_t x = 0, uint16_t y = 0) {
        st.request = kora_request{code, x, y, 0};
        dispatch_request(st);
    }
};

// A drafting sheet: circles and arcs as short chords, hatching, lettering strokes and a few
// long border lines, moved between with the pen up.
std::vector<kora_request> realistic_drawing(int& segments) {
    std::vector<kora_request> r;
    segments = 0;
    auto move = [&](double x, double y) {
        r.push_back({KORA_MOVE, static_cast<uint16_t>(std::lround(x)), static_cast<uint16_t>(std::lround(y)), 0});
    };
    auto draw = [&](double x, double y) {
        r.push_back({KORA_DRAW, static_cast<uint16_t>(std::lround(x)), static_cast<uint16_t>(std::lround(y)), 0});
        ++segments;
    };
    move(400, 400);
    draw(34000, 400);
    draw(34000, 21800);
    draw(400, 21800);
    draw(400, 400);
    r.push_back({KORA_PEN_UP, 0, 0, 0});
    for (int i = 0; i < 200; ++i) {  // circles of 2 to 25 mm, 64 chords each
        const double cx = 2000 + (i % 20) * 1600, cy = 2000 + (i / 20) * 1900;
        const double radius = 80 + (i * 37) % 920;
        move(cx + radius, cy);
        for (int k = 1; k <= 64; ++k) {
            const double a = 2 * std::numbers::pi * k / 64;
            draw(cx + radius * std::cos(a), cy + radius * std::sin(a));
        }
        r.push_back({KORA_PEN_UP, 0, 0, 0});
    }
    r.push_back({KORA_SELECT_PEN, 2, 0, 0});
    for (int i = 0; i < 400; ++i) {  // hatching, 1 mm apart
        move(2000 + i * 40, 15000);
        draw(2400 + i * 40, 15400);
    }
    r.push_back({KORA_SELECT_PEN, 3, 0, 0});
    for (int c = 0; c < 2000; ++c) {  // lettering: five strokes of a 3 mm character
        const double x = 1000 + (c % 100) * 320, y = 17000 + (c / 100) * 200;
        move(x, y);
        draw(x + 60, y + 120);
        draw(x + 120, y);
        r.push_back({KORA_PEN_UP, 0, 0, 0});
        move(x + 30, y + 60);
        draw(x + 90, y + 60);
        r.push_back({KORA_PEN_UP, 0, 0, 0});
    }
    return r;
}

// The realistic drawing's bytes and texts a segment in each form: said on standard error and
// kept in the JSON's context, beside the timings.
void report_bytes_per_segment() {
    int segments = 0;
    const std::vector<kora_request> drawing = realistic_drawing(segments);
    std::fprintf(stderr, "Realistic drawing: %zu requests, %d segments\n", drawing.size(), segments);
    std::fprintf(stderr, "%-10s %12s %12s %16s %14s\n", "form", "bytes", "texts", "bytes/segment",
                 "texts/segment");
    benchmark::AddCustomContext("drawing_segments", std::to_string(segments));
    for (int model : {kModelDraftPro, kModelDraftProDxl}) {
        Bench b(model);
        for (const kora_request& q : drawing) b.request(q.code, q.x, q.y);
        const char* form = model == kModelDraftProDxl ? "encoded" : "standard";
        const double bytes = static_cast<double>(b.sys.bytes) / segments;
        const double texts = static_cast<double>(b.sys.writes) / segments;
        std::fprintf(stderr, "%-10s %12llu %12llu %16.2f %14.2f\n", form,
                     static_cast<unsigned long long>(b.sys.bytes),
                     static_cast<unsigned long long>(b.sys.writes), bytes, texts);
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", bytes);
        benchmark::AddCustomContext(std::string(form) + "_bytes_per_segment", text);
        std::snprintf(text, sizeof text, "%.3f", texts);
        benchmark::AddCustomContext(std::string(form) + "_texts_per_segment", text);
    }
}

// Short steps around a square of 1 cm, as chords of a drawing are.
uint16_t step_coord(uint64_t i) { return static_cast<uint16_t>(1000 + (i * 7919) % 400); }

void BM_EncodedPairs(benchmark::State& state) {
    Bench b(kModelDraftProDxl);
    uint64_t i = 0;
    for (auto _ : state) {
        encode_delta_pair(b.st, step_coord(i), step_coord(i + 1));
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
    state.counters["bytes/pair"] = static_cast<double>(b.sys.bytes) / static_cast<double>(i);
}
BENCHMARK(BM_EncodedPairs);

void BM_StandardMotions(benchmark::State& state) {
    Bench b(kModelDraftPro);
    b.st.origin_x = 250;
    b.st.origin_y = 250;
    uint64_t i = 0;
    for (auto _ : state) {
        plot_motion(b.st, MOTION_CONTINUE, step_coord(i), step_coord(i + 1));
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
    state.counters["bytes/motion"] = static_cast<double>(b.sys.bytes) / static_cast<double>(i);
}
BENCHMARK(BM_StandardMotions);

void BM_EncodedMotions(benchmark::State& state) {
    Bench b(kModelDraftProDxl);
    b.st.pen_state = kora::kPenDown;
    b.st.page_used = 1;
    uint64_t i = 0;
    for (auto _ : state) {
        plot_motion(b.st, MOTION_CONTINUE, step_coord(i), step_coord(i + 1));
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
    state.counters["bytes/motion"] = static_cast<double>(b.sys.bytes) / static_cast<double>(i);
}
BENCHMARK(BM_EncodedMotions);

// The whole way from the host's request: dispatch, pen logic and generator.
void BM_DrawingRequests(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    int segments = 0;
    const std::vector<kora_request> drawing = realistic_drawing(segments);
    Bench b(model);
    uint64_t served = 0;
    for (auto _ : state) {
        for (const kora_request& q : drawing) b.request(q.code, q.x, q.y);
        served += drawing.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(served));
    state.SetLabel(model == kModelDraftProDxl ? "encoded" : "standard");
}
BENCHMARK(BM_DrawingRequests)->Arg(kModelDraftPro)->Arg(kModelDraftProDxl)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kora

int main(int argc, char** argv) {
    // Google Benchmark's JSON unless a format is asked for.
    std::vector<char*> args(argv, argv + argc);
    char json[] = "--benchmark_format=json";
    bool format_given = false;
    for (int i = 1; i < argc; ++i) format_given |= std::strncmp(argv[i], "--benchmark_format=", 19) == 0;
    if (!format_given) args.push_back(json);
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    kora::report_bytes_per_segment();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
