// SPDX-License-Identifier: MIT
// SVG++'s parsers of lengths and the other values, for the reader's iterators, numbers and factories.
#include "svgpp.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <svgpp/parser/external_function/parse_length_impl.hpp>
#include <svgpp/parser/external_function/parse_misc_impl.hpp>
using kora::drawing::svg::Length;
SVGPP_PARSE_MISC_IMPL(const char*, double)
SVGPP_PARSE_CLIP_IMPL(const char*, Length)
SVGPP_PARSE_LENGTH_IMPL(const char*, Length)
#pragma GCC diagnostic pop
