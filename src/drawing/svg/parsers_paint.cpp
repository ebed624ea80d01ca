// SPDX-License-Identifier: MIT
// SVG++'s parsers of paints and colours, for the reader's iterators, numbers and factories.
#include "svgpp.h"

#include "svgpp_warnings_off.h"
#include <svgpp/parser/external_function/parse_color_impl.hpp>
#include <svgpp/parser/external_function/parse_paint_impl.hpp>
using kora::drawing::svg::ColourFactory;
using kora::drawing::svg::IccFactory;
SVGPP_PARSE_PAINT_IMPL(const char*, ColourFactory, IccFactory)
SVGPP_PARSE_COLOR_IMPL(const char*, ColourFactory, IccFactory)
#include "svgpp_warnings_on.h"
