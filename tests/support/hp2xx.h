// SPDX-License-Identifier: MIT
// hp2xx, an independent HP-GL reader, as the tests use it: the vectors it draws for a text, in
// plotter units. One policy for all of them: hp2xx is a tool scripts/test installs, so where
// it is missing a test that needs it fails under CI (CI=true) and is skipped elsewhere.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kora::test {

struct Hp2xxVector {
    int pen = 1;  // before any SP, pen 1
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Hp2xxReading {
    std::string failure;                  // empty when hp2xx ran and exited 0
    std::vector<Hp2xxVector> vectors;     // every drawn vector, in order
    std::vector<std::string> unreadable;  // PU and PD items without two numbers
    std::string report;                   // its standard error: the summary and its counters
};

// hp2xx's vectors of `hpgl`, with `options` added to its command line. Its output is
// relative to the smaller of (origin_x, origin_y) and the drawing's own minimum: give an
// origin at or below every coordinate drawn, and the vectors come back in plotter units.
Hp2xxReading hp2xx_read(std::string_view hpgl, int origin_x, int origin_y,
                        const std::vector<std::string>& options = {});

// A count of hp2xx's summary, such as "HPGL command(s) ignored:"; -1 when it is absent.
long hp2xx_count(const std::string& report, const std::string& label);

// Why hp2xx cannot be run here; empty when it can.
std::string hp2xx_missing();
bool in_ci();

}  // namespace kora::test

// In a test body or SetUp: fails under CI, skips elsewhere, when hp2xx is missing.
#define KORA_NEED_HP2XX()                                                        \
    do {                                                                         \
        const std::string kora_hp2xx_missing_ = ::kora::test::hp2xx_missing();   \
        if (!kora_hp2xx_missing_.empty()) {                                      \
            if (::kora::test::in_ci()) FAIL() << kora_hp2xx_missing_ << " (CI)"; \
            GTEST_SKIP() << kora_hp2xx_missing_;                                 \
        }                                                                        \
    } while (0)
