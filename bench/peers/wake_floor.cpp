// SPDX-License-Identifier: MIT
// The processor time of a bare sleep-and-wake at a given period, the least that a sender
// pacing itself to a serial line pays each time it waits for the line. Prints one JSON line.
//
//     bench_wake_floor PERIOD_US COUNT
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_wake_floor PERIOD_US COUNT\n");
        return 2;
    }
    const long period_us = std::atol(argv[1]);
    const long count = std::atol(argv[2]);
    if (period_us <= 0 || count <= 0) return 2;
    timespec c0{}, c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    for (long i = 0; i < count; ++i) {
        timespec ts{period_us / 1000000, (period_us % 1000000) * 1000};
        ppoll(nullptr, 0, &ts, nullptr);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    const double cpu_us = static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e6 + static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e3;
    std::printf("{\"bench\": \"wake_floor\", \"period_us\": %ld, \"wakes\": %ld, \"cpu_us_a_wake\": %.1f, \"cpu_pct\": %.3f}\n",
                period_us, count, cpu_us / static_cast<double>(count),
                100.0 * cpu_us / (static_cast<double>(period_us) * static_cast<double>(count)));
    return 0;
}
