// SPDX-License-Identifier: MIT
// SVG++'s parsers of lengths and the other values, for the reader's iterators, numbers and factories.
#include "svgpp.h"

#include "svgpp_warnings_off.h"
#include <svgpp/parser/external_function/parse_length_impl.hpp>
#include <svgpp/parser/external_function/parse_misc_impl.hpp>
using kora::drawing::svg::Length;
SVGPP_PARSE_MISC_IMPL(const char*, double)
SVGPP_PARSE_CLIP_IMPL(const char*, Length)
SVGPP_PARSE_LENGTH_IMPL(const char*, Length)
#include "svgpp_warnings_on.h"
