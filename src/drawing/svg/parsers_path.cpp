// SPDX-License-Identifier: MIT
// SVG++'s path data parser, for the reader's iterators and numbers.
#include "svgpp.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <svgpp/parser/external_function/parse_path_data_impl.hpp>
SVGPP_PARSE_PATH_DATA_IMPL(const char*, double)
#pragma GCC diagnostic pop
