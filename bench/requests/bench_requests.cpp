// SPDX-License-Identifier: MIT
// Round trips per second: a bare 8-byte ping-pong over a Unix stream socket, the resident
// driver answering ignored codes, and the driver drawing a plot into a -F file, in one run.
// run_requests.py starts the driver (a -F plot file) and runs this against its socket.
//
//   bench_requests --socket PATH [--plot-file PATH] [--round-trips N]
//
// Figures as one JSON line on standard output, in words on standard error. Run on one CPU
// (an affinity of one, which the echo child inherits), the figures say so: where the scheduler
// puts a ping-pong's two ends changes a round trip several times over (a wake-up on another
// CPU of a virtual machine costs far more than the syscalls), which would drown the difference
// being measured.
#include <getopt.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_options.h"
#include "kora/host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Requests to a -F file may cost this many times the bare round trip.
constexpr double kGoal = 1.3;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_requests: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

bool full(int fd, void* buf, size_t n, bool reading) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t k = reading ? ::read(fd, p, n) : ::write(fd, p, n);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The bare round trip: a child process that sends every 8 bytes straight back.
int start_echo(const std::string& path, pid_t& echo) {
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0)
        die("bind " + path);
    echo = ::fork();
    if (echo == 0) {
        int c = ::accept(listener, nullptr, nullptr);
        char buf[8];
        while (full(c, buf, 8, true) && full(c, buf, 8, false)) {
        }
        ::_exit(0);
    }
    ::close(listener);
    int c = kora_connect_path(path.c_str());
    if (c < 0) die("connect " + path);
    return c;
}

void call(int c, kora_request r) {
    kora_request reply{};
    if (kora_call(c, &r, &reply) != 0) die("round trip");
}

enum class Kind { Bare, Ignored, Plot };

// Round trips per second of `n` requests of one kind.
double rate(int c, Kind kind, long n, long& counter) {
    auto t0 = Clock::now();
    for (long i = 0; i < n; ++i, ++counter) {
        auto k = static_cast<uint16_t>(counter);
        if (kind == Kind::Plot)
            call(c, {static_cast<uint16_t>(counter % 2 ? KORA_DRAW : KORA_MOVE),
                     static_cast<uint16_t>(counter % 10000), static_cast<uint16_t>(counter * 7 % 10000), 0});
        else
            call(c, {0, k, 2, 3});
    }
    return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void line(const char* what, double rate, double bare) {
    std::fprintf(stderr, "%-34s %10.0f round trips/s  %7.2f us each", what, rate, 1e6 / rate);
    if (bare > 0) std::fprintf(stderr, "  %5.2fx the bare time", bare / rate);
    std::fprintf(stderr, "\n");
}

int usage() {
    std::fprintf(stderr, "usage: bench_requests --socket PATH [--plot-file PATH] [--round-trips N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* socket_path = nullptr;
    const char* plot_path = nullptr;
    long n = 200000;
    static const option kOptions[] = {{"socket", required_argument, nullptr, 's'},
                                      {"plot-file", required_argument, nullptr, 'p'},
                                      {"round-trips", required_argument, nullptr, 'n'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        switch (c) {
            case 's': socket_path = optarg; break;
            case 'p': plot_path = optarg; break;
            case 'n':
                if (!kora::bench::whole_number(optarg, 1, 1000000000, n)) return usage();
                break;
            default: return usage();
        }
    }
    if (optind != argc || socket_path == nullptr) return usage();

    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) die("sched_getaffinity");
    const int cpu = CPU_COUNT(&mask) == 1 ? ::sched_getcpu() : -1;
    char tmpl[] = "/tmp/kora-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) die("mkdtemp");
    const std::string dir = tmpl;

    pid_t echo = -1;
    int bare = start_echo(dir + "/bare", echo);
    int c = kora_connect_path(socket_path);
    if (c < 0) die(std::string("connect ") + socket_path);
    call(c, {KORA_BEGIN_PLOT, 0, 0, 0});

    // Rounds of each kind in turn, so that a busy machine slows all three alike.
    constexpr int kRounds = 9;
    const long per_round = std::max(1L, n / kRounds);
    std::vector<double> rates[3];
    long counters[3] = {0, 0, 0};
    const int conns[3] = {bare, c, c};
    for (int k = 0; k < 3; ++k) rate(conns[k], static_cast<Kind>(k), per_round / 10 + 1, counters[k]);
    for (int round = 0; round < kRounds; ++round)
        for (int k : {2, 1, 0}) rates[k].push_back(rate(conns[k], static_cast<Kind>(k), per_round, counters[k]));

    // The end's reply comes once the plot file is closed: its size is final.
    call(c, {KORA_END_PLOT, 0, 0, 0});
    kora_close(c);
    kora_close(bare);
    ::waitpid(echo, nullptr, 0);
    struct stat sb {};
    long plot_bytes = plot_path != nullptr && ::stat(plot_path, &sb) == 0 ? static_cast<long>(sb.st_size) : -1;
    if (::unlink((dir + "/bare").c_str()) != 0 || ::rmdir(dir.c_str()) != 0)
        std::fprintf(stderr, "bench_requests: %s left\n", dir.c_str());

    const double b = median(rates[0]);
    const double ignored = median(rates[1]);
    const double plot = median(rates[2]);
    std::fprintf(stderr, "%d rounds of %ld round trips each, medians; ", kRounds, per_round);
    if (cpu >= 0) std::fprintf(stderr, "all on CPU %d\n", cpu);
    else std::fprintf(stderr, "spread by the scheduler\n");
    line("bare 8-byte ping-pong", b, 0);
    line("driver, ignored code 0", ignored, b);
    line("driver, moves and draws to -F", plot, b);
    std::fprintf(stderr, "plot file: %ld bytes\n", plot_bytes);

    const double ratio = b / plot;
    char cpu_text[16] = "null";
    if (cpu >= 0) std::snprintf(cpu_text, sizeof cpu_text, "%d", cpu);
    std::printf("{\"bench\": \"requests\", \"rounds\": %d, \"per_round\": %ld, \"cpu\": %s, "
                "\"bare_per_s\": %.0f, \"ignored_per_s\": %.0f, \"plot_per_s\": %.0f, "
                "\"ignored_vs_bare\": %.3f, \"plot_vs_bare\": %.3f, \"plot_file_bytes\": %ld, "
                "\"goals\": [{\"figure\": \"host requests to a -F file against a bare ping-pong%s\", "
                "\"goal\": \"<= %.2fx\", \"measured\": \"%.0f/s vs %.0f/s = %.2fx\", \"met\": %s}]}\n",
                kRounds, per_round, cpu_text, b, ignored, plot, b / ignored, ratio, plot_bytes,
                cpu >= 0 ? ", one CPU" : ", spread", kGoal, plot, b, ratio, ratio <= kGoal ? "true" : "false");
    return 0;
}
