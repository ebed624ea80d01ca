// SPDX-License-Identifier: MIT
// SVG++'s parsers of transforms and preserveAspectRatio, for the reader's iterators, numbers and factories.
#include "svgpp.h"

#include "svgpp_warnings_off.h"
#include <svgpp/parser/external_function/parse_preserveAspectRatio_impl.hpp>
#include <svgpp/parser/external_function/parse_transform_impl.hpp>
SVGPP_PARSE_TRANSFORM_IMPL(const char*, double)
SVGPP_PARSE_PRESERVE_ASPECT_RATIO_IMPL(const char*)
#include "svgpp_warnings_on.h"
