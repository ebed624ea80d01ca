// SPDX-License-Identifier: MIT
// The processor time of a bare sleep-and-wake at a given period, the least that a sender
// pacing itself to a serial line pays each time it waits for the line. Prints one JSON line.
//
//     bench_wake_floor --period-us N --wakes N
#include <getopt.h>
#include <poll.h>
#include <time.h>

#include <cstdio>

#include "bench_options.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: bench_wake_floor --period-us N --wakes N\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long period_us = 0;
    long count = 0;
    static const option kOptions[] = {{"period-us", required_argument, nullptr, 'p'},
                                      {"wakes", required_argument, nullptr, 'w'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        switch (c) {
            case 'p':
                if (!kora::bench::whole_number(optarg, 1, 10000000, period_us)) return usage();
                break;
            case 'w':
                if (!kora::bench::whole_number(optarg, 1, 10000000, count)) return usage();
                break;
            default: return usage();
        }
    }
    if (optind != argc || period_us == 0 || count == 0) return usage();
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
