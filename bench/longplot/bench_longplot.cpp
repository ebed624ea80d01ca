// SPDX-License-Identifier: MIT
// The driver's own processor time for a LongPlot on the roll-fed model: a long plot recorded
// into a real spool file, then replayed frame by frame. The plotter's line would pace the
// replay at 960 characters a second, so here the serial side takes every byte at once and
// counts it; what is left is the driver's work (spool reads, instruction splitting, the
// per-byte flow-control checks), set against the line's 1.04 ms a character.
//
//   bench_longplot [--segments N] [--runs N]      (the spool file goes under $TMPDIR, else /tmp)
//
// Figures as one JSON line on standard output, in words on standard error.
#include <getopt.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bench_options.h"
#include "driver/dispatch.h"
#include "core/models.h"
#include "core/state.h"
#include "posix_files.h"

namespace {

constexpr double kLineSecondsPerChar = 1.0 / 960.0;  // 9600 baud, 7E1: ten bits a character
constexpr int kRollFedModel = 6;
// A roll-fed plotter's hard clip: 47568 units wide, so 600 inches take 13 frames.
constexpr const char* kClipAnswer = "-23784,-17685,23784,17685\r";
// The host's ranges the replay scales for 600 inches on that paper (scale 10).
constexpr unsigned kHostWidth = 60960;
constexpr unsigned kHostHeight = 3417;

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A plotter that takes every byte at once and answers "OH;", a console that answers the plot's
// two questions and never has a key waiting, and the real file service.
class CountingPlatform final : public kora::Platform {
public:
    uint64_t sent = 0;
    uint64_t frame_advances = 0;  // "FR;" seen on the line
    std::string console;

    void script_lines(std::initializer_list<const char*> lines) { lines_.assign(lines.begin(), lines.end()); }

    void console_put(uint8_t c) override { console.push_back(static_cast<char>(c)); }
    void console_echo(uint8_t c) override { console_put(c); }
    int console_read_key() override {
        ended_ = true;
        return -1;
    }
    bool console_key_waiting() override { return false; }
    int console_read_line(char* buf, size_t cap) override {
        if (lines_.empty()) {
            ended_ = true;
            return -1;
        }
        std::string line = lines_.front();
        lines_.pop_front();
        size_t n = std::min(line.size(), cap - 1);
        std::memcpy(buf, line.data(), n);
        buf[n] = '\0';
        return static_cast<int>(n);
    }
    bool console_input_ended() override { return ended_; }

    bool host_claim(uint16_t) override { return true; }
    void drive_error(char, char* why, size_t cap) override { std::snprintf(why, cap, "unmapped"); }
    void file_error(char* why, size_t cap) override { std::snprintf(why, cap, "cannot open"); }
    bool host_exchange(uint16_t, kora_request&) override { return false; }

    bool serial_init(uint16_t, char*, size_t) override { return true; }
    uint8_t serial_status(uint16_t) override { return answer_.empty() ? 0 : kora::kLineDataReady; }
    bool serial_await(uint16_t, uint32_t) override { return !answer_.empty(); }
    uint8_t serial_receive(uint16_t) override {
        if (answer_.empty()) return 0;
        uint8_t b = static_cast<uint8_t>(answer_.front());
        answer_.pop_front();
        return b;
    }
    bool serial_send(uint16_t, uint8_t byte) override {
        ++sent;
        last3_ = (last3_ << 8 | byte) & 0xFFFFFFu;
        if (last3_ == ('O' << 16 | 'H' << 8 | ';')) answer_.insert(answer_.end(), kClipAnswer, kClipAnswer + std::strlen(kClipAnswer));
        if (last3_ == ('F' << 16 | 'R' << 8 | ';')) ++frame_advances;
        return true;
    }

    uint8_t timer_tick() override { return 0; }

    char current_drive() override { return files_.current_drive(); }
    int drive_count() override { return files_.drive_count(); }
    kora::FileHandle file_open(const char* p, kora::FileMode m, bool priv) override { return files_.open(p, m, priv); }
    bool file_write(kora::FileHandle f, const uint8_t* d, size_t n) override { return files_.write(f, d, n); }
    long file_read(kora::FileHandle f, uint8_t* b, size_t n) override { return files_.read(f, b, n); }
    bool file_rewind(kora::FileHandle f) override { return files_.rewind(f); }
    bool file_close(kora::FileHandle f) override { return files_.close(f); }
    bool file_remove(const char* p) override { return files_.remove(p); }

private:
    std::deque<std::string> lines_;
    std::deque<char> answer_;
    uint32_t last3_ = 0;
    bool ended_ = false;
    kora::PosixFiles files_;
};

// Polylines of 50 segments each, spread along the whole length: zigzags of short and long
// strokes, the mix a drafting program's hatching and outlines give.
std::vector<kora_request> long_drawing(long segments) {
    std::vector<kora_request> r;
    const long per_line = 50;
    const long lines = (segments + per_line - 1) / per_line;
    const unsigned step = static_cast<unsigned>((kHostWidth - 1000) / static_cast<unsigned long>(lines));
    long left = segments;
    for (long i = 0; i < lines; ++i) {
        const unsigned x0 = static_cast<unsigned>(i) * step;
        auto y_of = [&](long j) { return static_cast<unsigned>(100 + (i * 37 + j * 211) % (kHostHeight - 200)); };
        r.push_back({KORA_MOVE, static_cast<uint16_t>(x0), static_cast<uint16_t>(y_of(0)), 0});
        for (long j = 1; j <= per_line && left > 0; ++j, --left) {
            r.push_back({KORA_DRAW, static_cast<uint16_t>(x0 + static_cast<unsigned>(j) * 19u),
                         static_cast<uint16_t>(y_of(j)), 0});
        }
    }
    return r;
}

struct RunFigures {
    double record_cpu = 0;
    double replay_cpu = 0;
    double replay_wall = 0;
    uint64_t spool_bytes = 0;
    uint64_t replay_bytes = 0;
    uint64_t frames = 0;
    bool ok = false;
    std::string why;
};

RunFigures run_once(const std::vector<kora_request>& drawing) {
    RunFigures f;
    CountingPlatform sys;
    sys.script_lines({"L", "600"});
    kora::DriverState st;
    st.sys = &sys;
    st.resident = 1;
    st.vector = 0x78;
    st.timeout_count = 10000;
    kora::apply_model(st, kora::kModelTable[kRollFedModel - 1]);
    auto request = [&](const kora_request& r) {
        st.request = r;
        kora::dispatch_request(st);
    };

    double cpu0 = cpu_seconds();
    request({KORA_BEGIN_PLOT, 0, 0, 0});
    if (st.plot_mode != 1 || st.to_file == 0) {
        f.why = "the plot did not become a LongPlot";
        return f;
    }
    for (const kora_request& r : drawing) request(r);
    f.record_cpu = cpu_seconds() - cpu0;

    struct stat sb {};
    if (::stat(st.out_path, &sb) != 0) {
        f.why = std::string("no spool file at ") + st.out_path;
        return f;
    }
    f.spool_bytes = static_cast<uint64_t>(sb.st_size);

    const uint64_t sent0 = sys.sent;
    const double wall0 = wall_seconds();
    cpu0 = cpu_seconds();
    request({KORA_END_PLOT, 0, 0, 0});
    f.replay_cpu = cpu_seconds() - cpu0;
    f.replay_wall = wall_seconds() - wall0;
    f.replay_bytes = sys.sent - sent0;
    f.frames = sys.frame_advances + 1;

    struct stat gone {};
    if (st.output_stopped != 0 || st.functions_canceled != 0) {
        f.why = "the plot was stopped; console said:\n" + sys.console;
    } else if (f.frames != 13 || sys.console.find("Doing Frame #13") == std::string::npos) {
        f.why = "expected 13 frames, saw " + std::to_string(f.frames);
    } else if (f.replay_bytes < 13 * f.spool_bytes) {
        f.why = "the line got less than 13 copies of the spool file";
    } else if (::stat(st.out_path, &gone) == 0) {
        f.why = "the spool file was left behind";
    } else {
        f.ok = true;
    }
    return f;
}

int usage() {
    std::fprintf(stderr, "usage: bench_longplot [--segments N] [--runs N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long segments = 100000;
    int runs = 5;
    static const option kOptions[] = {{"segments", required_argument, nullptr, 's'},
                                      {"runs", required_argument, nullptr, 'r'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        switch (c) {
            case 's':
                if (!kora::bench::whole_number(optarg, 1, 1000000, segments)) return usage();
                break;
            case 'r':
                if (!kora::bench::whole_number(optarg, 1, 1000, runs)) return usage();
                break;
            default: return usage();
        }
    }
    if (optind != argc) return usage();

    // The spool file goes into the current directory: make that a private temporary folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir_text = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kora-bench-longplot-XXXXXX";
    std::vector<char> dir_buf(dir_text.begin(), dir_text.end());
    dir_buf.push_back('\0');
    char* dir = dir_buf.data();
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        std::perror("bench_longplot: temporary folder");
        return 1;
    }

    const std::vector<kora_request> drawing = long_drawing(segments);
    std::vector<RunFigures> all;
    for (int i = 0; i < runs; ++i) {
        RunFigures f = run_once(drawing);
        if (!f.ok) {
            std::fprintf(stderr, "bench_longplot: %s\n", f.why.c_str());
            unlink("$$lgplot.plt");  // a failed run may leave its spool file
            if (chdir("/") != 0) std::perror("bench_longplot: chdir");
            rmdir(dir);
            return 1;
        }
        all.push_back(f);
    }
    if (chdir("/") != 0) std::perror("bench_longplot: chdir");
    rmdir(dir);

    // The median run: a neighbour's burst on a shared machine moves one run, not the middle.
    std::sort(all.begin(), all.end(), [](const RunFigures& a, const RunFigures& b) { return a.replay_cpu < b.replay_cpu; });
    const RunFigures& m = all[all.size() / 2];
    const double per_byte = m.replay_cpu / static_cast<double>(m.replay_bytes);
    const double ratio_pct = 100.0 * per_byte / kLineSecondsPerChar;
    const double record_per_request = m.record_cpu / static_cast<double>(drawing.size());

    std::fprintf(stderr, "LongPlot, roll-fed model, 600 inches: %ld segments in %zu requests, %llu frames\n",
                 segments, drawing.size(), static_cast<unsigned long long>(m.frames));
    std::fprintf(stderr, "  recording: spool file %llu bytes, CPU %.3f s, %.2f us a request\n",
                 static_cast<unsigned long long>(m.spool_bytes), m.record_cpu, 1e6 * record_per_request);
    std::fprintf(stderr,
                 "  replay: %llu bytes to the line, CPU %.3f s (wall %.3f s), median of %d runs (CPU %.3f .. %.3f s)\n",
                 static_cast<unsigned long long>(m.replay_bytes), m.replay_cpu, m.replay_wall, runs,
                 all.front().replay_cpu, all.back().replay_cpu);
    std::fprintf(stderr, "  CPU per byte sent: %.1f ns = %.4f %% of the line's %.3f ms a character; the line takes %.0f s\n",
                 1e9 * per_byte, ratio_pct, 1e3 * kLineSecondsPerChar,
                 static_cast<double>(m.replay_bytes) * kLineSecondsPerChar);
    std::printf("{\"bench\": \"longplot\", \"segments\": %ld, \"requests\": %zu, \"frames\": %llu, "
                "\"runs\": %d, \"spool_bytes\": %llu, \"record_cpu_s\": %.4f, \"record_us_per_request\": %.3f, "
                "\"replay_bytes\": %llu, \"replay_cpu_s\": %.4f, \"replay_wall_s\": %.4f, "
                "\"replay_cpu_min_s\": %.4f, \"replay_cpu_max_s\": %.4f, \"ns_per_byte\": %.2f, "
                "\"pct_of_char_time\": %.5f, "
                "\"goals\": [{\"figure\": \"LongPlot replay CPU per byte vs 1.04 ms a character\", "
                "\"goal\": \"< 1 %%\", \"measured\": \"%.1f ns = %.4f %%\", \"met\": %s}]}\n",
                segments, drawing.size(), static_cast<unsigned long long>(m.frames), runs,
                static_cast<unsigned long long>(m.spool_bytes), m.record_cpu, 1e6 * record_per_request,
                static_cast<unsigned long long>(m.replay_bytes), m.replay_cpu, m.replay_wall,
                all.front().replay_cpu, all.back().replay_cpu, 1e9 * per_byte, ratio_pct, 1e9 * per_byte,
                ratio_pct, ratio_pct < 1.0 ? "true" : "false");
    return 0;
}
