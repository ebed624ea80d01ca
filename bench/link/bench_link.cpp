// SPDX-License-Identifier: MIT
// Drives the real serial port and the output channel as a plot would: port set-up, plotter
// initialisation, the hard clip query, then a file of HP-GL sent in texts of one instruction.
// The console is this program's standard input and output, so prompts can be answered.
// Figures go to standard error and, as JSON, to --report; the first XOFF received is told on
// standard error.
//
//   bench_link [--com 1|2] [--timeout-count N] [--no-clip-check] [--init] [--query]
//              [--one-byte-a-call] [--send FILE] [--report FILE]
#include <getopt.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_options.h"
#include "core/state.h"
#include "link/channel.h"
#include "plot/plotter_setup.h"
#include "posix_platform.h"
#include "posix_unload.h"

namespace {

// Read from the monotonic clock, so setting the system's time during a run can't bend a difference
// between two readings. Only differences mean anything; the value itself is no date.
double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// User and system time of the whole process added together, so work the kernel does for the port's
// reads and writes is counted too. Seconds and microseconds are joined: 1 s and 250000 us give
// 1.25.
double cpu_s() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// The real machine, with the time spent waiting for the plotter (XON, answers) and for the
// user kept apart from the time the line is busy.
class MeasuredPlatform final : public kora::Platform {
public:
    // Keeps only a reference, so the wrapped machine has to outlive this object; main declares
    // both static, the machine first.
    explicit MeasuredPlatform(kora::PosixPlatform& m) : m_(m) {}

    double waited_s = 0;  // in serial_await and console input
    // Bytes accepted since the start, port set-up included; main takes a reading after set-up and
    // subtracts it to get the plot's own share.
    long sent = 0;
    long send_timeouts = 0;
    long awaits = 0;
    long xoffs = 0;
    // Awaits that returned false, with their summed time in silent_await_s; the report divides the
    // two for a mean in milliseconds.
    long silent_awaits = 0;
    double silent_await_s = 0;
    // The longest single send call, failed ones included. A burst counts as one call, so this is
    // no per-byte figure unless bytes go singly.
    double longest_send_s = 0;
    bool one_byte_a_call = false;  // the port as it was: a write and a status read a byte

    // Runs f once, adds its duration to waited_s and hands its result on. The result is held in a
    // variable so the clock can be read after the call, which means f must return a value.
    template <typename F>
    auto timed(F f) -> decltype(f()) {
        double t = now_s();
        auto r = f();
        waited_s += now_s() - t;
        return r;
    }

    void console_put(uint8_t c) override { m_.console_put(c); }
    void console_echo(uint8_t c) override { m_.console_echo(c); }
    // Reading a key or a line can block until the user answers, so these two are timed as waiting;
    // the other console calls are passed straight through.
    int console_read_key() override { return timed([&] { return m_.console_read_key(); }); }
    bool console_key_waiting() override { return m_.console_key_waiting(); }
    int console_read_line(char* b, size_t c) override {
        return timed([&] { return m_.console_read_line(b, c); });
    }
    bool console_input_ended() override { return m_.console_input_ended(); }
    bool host_claim(uint16_t v) override { return m_.host_claim(v); }
    void drive_error(char l, char* w, size_t c) override { m_.drive_error(l, w, c); }
    void file_error(char* w, size_t c) override { m_.file_error(w, c); }
    bool host_exchange(uint16_t v, kora_request& r) override { return m_.host_exchange(v, r); }
    bool serial_init(uint16_t p, char* w, size_t c) override { return m_.serial_init(p, w, c); }
    uint8_t serial_status(uint16_t p) override { return m_.serial_status(p); }
    // Measured by hand instead of through timed, because the same duration is needed twice: every
    // await adds to waited_s, and one that ends without input also adds to silent_await_s.
    bool serial_await(uint16_t p, uint32_t n) override {
        ++awaits;
        double t = now_s();
        bool got = m_.serial_await(p, n);
        double d = now_s() - t;
        waited_s += d;
        if (!got) {
            ++silent_awaits;
            silent_await_s += d;
        }
        return got;
    }
    uint8_t serial_receive(uint16_t p) override {
        // The count goes up only when the byte is XOFF, since the right-hand side is skipped
        // otherwise; the message belongs to the step from 0 to 1.
        uint8_t b = m_.serial_receive(p);
        // Said once, so that a test knows the port is held without watching the line go quiet.
        if (b == kora::XOFF && ++xoffs == 1) std::fputs("bench_link: held by XOFF\n", stderr);
        return b;
    }
    bool serial_send(uint16_t p, uint8_t b) override {
        double t = now_s();
        bool ok = m_.serial_send(p, b);
        longest_send_s = std::max(longest_send_s, now_s() - t);
        ok ? ++sent : ++send_timeouts;
        return ok;
    }
    int serial_send_burst(uint16_t p, const uint8_t* d, size_t n, bool stop_at_input) override {
        // The qualified call runs the base class's burst on this object instead of the machine's
        // own. It returns before the counters below, so the burst itself adds nothing here.
        if (one_byte_a_call) return Platform::serial_send_burst(p, d, n, stop_at_input);
        double t = now_s();
        int r = m_.serial_send_burst(p, d, n, stop_at_input);
        longest_send_s = std::max(longest_send_s, now_s() - t);
        // A positive result is the number of bytes taken, which may be less than n; a negative one
        // counts as a single timeout; zero changes neither counter.
        if (r > 0) sent += static_cast<decltype(sent)>(r);
        if (r < 0) ++send_timeouts;
        return r;
    }
    bool serial_reopen(uint16_t p) override { return m_.serial_reopen(p); }
    uint8_t timer_tick() override { return m_.timer_tick(); }
    char current_drive() override { return m_.current_drive(); }
    int drive_count() override { return m_.drive_count(); }
    kora::FileHandle file_open(const char* p, kora::FileMode m, bool pr) override {
        return m_.file_open(p, m, pr);
    }
    bool file_write(kora::FileHandle f, const uint8_t* d, size_t n) override { return m_.file_write(f, d, n); }
    long file_read(kora::FileHandle f, uint8_t* b, size_t n) override { return m_.file_read(f, b, n); }
    bool file_rewind(kora::FileHandle f) override { return m_.file_rewind(f); }
    bool file_close(kora::FileHandle f) override { return m_.file_close(f); }
    bool file_remove(const char* p) override { return m_.file_remove(p); }

private:
    kora::PosixPlatform& m_;
};

// One text per instruction, as the driver sends them.
std::vector<std::string> instructions_of(const std::string& data) {
    // The pieces joined together give back the data exactly: "PU;PD;" becomes "PU;" and "PD;", and
    // a line break after a semicolon starts the next piece. Empty data gives no pieces.
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        // The semicolon stays with its instruction. Without one, the cut comes when i is 70 past
        // start, so a piece holds at most 71 characters.
        if (data[i] == ';' || i - start >= 70) {
            out.push_back(data.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    // What follows the last semicolon is still sent, as a piece without a terminator.
    if (start < data.size()) out.push_back(data.substr(start));
    return out;
}

// Appends to out without clearing it. The file is opened as binary so its bytes arrive unchanged,
// and an empty file is a success that adds nothing.
bool read_file(const char* path, std::string& out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

// Returns the exit status, so main can print the usage and leave in one statement.
int usage() {
    std::fprintf(stderr,
                 "usage: bench_link [--com 1|2] [--timeout-count N] [--no-clip-check] [--init]\n"
                 "                  [--query] [--one-byte-a-call] [--send FILE] [--report FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int com = 1;
    long timeout_count = 10000;
    bool init = false, query = false, no_clip_check = false, one_byte_a_call = false;
    const char* send_path = nullptr;
    const char* report_path = nullptr;
    static const option kOptions[] = {{"com", required_argument, nullptr, 'c'},
                                      {"timeout-count", required_argument, nullptr, 't'},
                                      {"no-clip-check", no_argument, nullptr, 'n'},
                                      {"init", no_argument, nullptr, 'i'},
                                      {"query", no_argument, nullptr, 'q'},
                                      {"one-byte-a-call", no_argument, nullptr, 'b'},
                                      {"send", required_argument, nullptr, 's'},
                                      {"report", required_argument, nullptr, 'r'},
                                      {nullptr, 0, nullptr, 0}};
    // The short option string is empty, so only the long names are accepted; an unknown name or a
    // lacking argument comes back as a character that falls to default.
    for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        switch (c) {
            case 'c':
                if (!kora::bench::whole_number(optarg, 1, 2, com)) return usage();
                break;
            case 't':
                // The upper limit is what the 16-bit field in the driver state can hold, so the
                // later cast loses nothing.
                if (!kora::bench::whole_number(optarg, 0, 65535, timeout_count)) return usage();
                break;
            case 'n': no_clip_check = true; break;
            case 'i': init = true; break;
            case 'q': query = true; break;
            case 'b': one_byte_a_call = true; break;
            case 's': send_path = optarg; break;
            case 'r': report_path = optarg; break;
            default: return usage();
        }
    }
    // Operands that belong to no option are refused.
    if (optind != argc) return usage();
    std::string data;
    if (send_path != nullptr && !read_file(send_path, data)) {
        std::fprintf(stderr, "bench_link: cannot read %s\n", send_path);
        return 2;
    }

    kora::install_unload_signals();
    static kora::PosixPlatform machine;
    static MeasuredPlatform measured(machine);
    static kora::DriverState st;
    st.sys = &measured;
    measured.one_byte_a_call = one_byte_a_call;
    // The option counts ports from 1, the driver state from 0: --com 2 becomes 1.
    st.com_port = static_cast<uint16_t>(com - 1);
    st.timeout_count = static_cast<uint16_t>(timeout_count);
    st.no_clip_check = no_clip_check ? 1 : 0;

    const double t0 = now_s();
    const double cpu0 = cpu_s();
    kora::port_setup(st, st.com_port);
    if (init) kora::init_plotter(st);
    if (query) kora::query_hard_clip(st);
    const double setup_s = now_s() - t0;
    // Readings taken here mark the end of set-up; the plot's figures are differences from them.
    const long setup_sent = measured.sent;
    const double setup_waited = measured.waited_s;

    for (const std::string& text : instructions_of(data)) {
        // Tested before each text, so output stopped during set-up means no text of the file is
        // sent.
        if (st.output_stopped != 0) break;
        kora::send_text(st, text.c_str());
    }
    const double t1 = now_s();
    const double cpu1 = cpu_s();

    // The plot's bytes, and the time they took. Waits for the plotter (XON, answers) and for
    // the user are kept apart: while nothing held the port, the line should have been busy.
    const long plot_bytes = measured.sent - setup_sent;
    // Still contains the time in held_s, so a plotter that pauses the line lowers plot_cps;
    // held_seconds shows how much was waiting.
    const double plot_s = (t1 - t0) - setup_s;
    const double held_s = measured.waited_s - setup_waited;
    const double cps = plot_s > 0 ? static_cast<double>(plot_bytes) / plot_s : 0;
    // Covers the whole run, set-up included, unlike the rate above.
    const double cpu_pct = (t1 - t0) > 0 ? 100.0 * (cpu1 - cpu0) / (t1 - t0) : 0;
    // Printed into the JSON without quotes, so it reads as null or as a number. With no XOFF in
    // the whole run, 480 characters a second against the line's 960 gives 50.0.
    char busy[32] = "null";  // a held line says nothing about the port's pace
    if (measured.xoffs == 0) std::snprintf(busy, sizeof busy, "%.1f", 100.0 * cps / 960.0);

    char report[1400];
    std::snprintf(report, sizeof report,
                  "{\"sent\": %ld, \"plot_bytes\": %ld, \"send_timeouts\": %ld, \"awaits\": %ld, \"xoffs\": %ld, "
                  "\"seconds\": %.3f, \"plot_seconds\": %.3f, \"held_seconds\": %.3f, "
                  "\"plot_cps\": %.1f, \"line_busy_pct\": %s, \"cpu_seconds\": %.3f, "
                  "\"cpu_pct\": %.2f, \"silent_awaits\": %ld, \"silent_await_ms\": %.2f, "
                  "\"longest_send_ms\": %.1f, \"output_stopped\": %u, \"functions_canceled\": %u, "
                  "\"clip\": [%d, %d, %d, %d], \"area_x\": %u, \"origin\": [%d, %d]}\n",
                  measured.sent, plot_bytes, measured.send_timeouts, measured.awaits, measured.xoffs, t1 - t0, plot_s,
                  held_s, cps, busy, cpu1 - cpu0, cpu_pct, measured.silent_awaits,
                  measured.silent_awaits > 0 ? 1000.0 * measured.silent_await_s / measured.silent_awaits : 0.0,
                  1000.0 * measured.longest_send_s, st.output_stopped, st.functions_canceled,
                  st.clip_x1, st.clip_y1, st.clip_x2, st.clip_y2, st.area_x, st.origin_x, st.origin_y);
    std::fputs(report, stderr);
    if (report_path != nullptr) {
        FILE* f = std::fopen(report_path, "w");
        if (f != nullptr) {
            std::fputs(report, f);
            std::fclose(f);
        }
    }
    // A stopped plot also ends with status 0; a caller has to read output_stopped and
    // send_timeouts in the report.
    return 0;
}
