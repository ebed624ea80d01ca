// SPDX-License-Identifier: MIT
// How the benchmark programs read their options: getopt_long over named options, each number
// whole and within its range, and the usage line for anything else.
#pragma once
#include <cerrno>
#include <cstdlib>

namespace kora::bench {

// `text` as a whole number within [lo, hi] into `out`; false, `out` untouched, otherwise.
template <typename Number>
bool whole_number(const char* text, long lo, long hi, Number& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<Number>(v);
    return true;
}

}  // namespace kora::bench
