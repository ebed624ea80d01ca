// SPDX-License-Identifier: MIT
// SVG++'s path data parser, for the reader's iterators and numbers.
#include "svgpp.h"

#include "svgpp_warnings_off.h"
#include <svgpp/parser/external_function/parse_path_data_impl.hpp>
SVGPP_PARSE_PATH_DATA_IMPL(const char*, double)
#include "svgpp_warnings_on.h"
