// SPDX-License-Identifier: MIT
// SVG++ as this reader uses it: over libxml2, with its value parsers compiled apart
// (parsers_*.cpp), since the whole library in one unit takes minutes to build.
#pragma once
#include <libxml/tree.h>

#include "svgpp_warnings_off.h"
#define BOOST_PARAMETER_MAX_ARITY 12
#define BOOST_MPL_CFG_NO_PREPROCESSED_HEADERS
#define BOOST_MPL_LIMIT_SET_SIZE 50
#define SVGPP_USE_EXTERNAL_PATH_DATA_PARSER
#define SVGPP_USE_EXTERNAL_TRANSFORM_PARSER
#define SVGPP_USE_EXTERNAL_PRESERVE_ASPECT_RATIO_PARSER
#define SVGPP_USE_EXTERNAL_PAINT_PARSER
#define SVGPP_USE_EXTERNAL_MISC_PARSER
#define SVGPP_USE_EXTERNAL_COLOR_PARSER
#define SVGPP_USE_EXTERNAL_LENGTH_PARSER
#include <boost/mpl/set.hpp>
#include <svgpp/policy/xml/libxml2.hpp>
#include <svgpp/svgpp.hpp>
#include "svgpp_warnings_on.h"

namespace kora::drawing::svg {

using Length = svgpp::factory::length::unitless<>;
using ColourFactory = svgpp::factory::color::integer<>;
using IccFactory = svgpp::factory::icc_color::default_factory;

// SVG++'s libxml2 policy reads a text node into a string it frees before the text is used,
// and takes the text of the node's later siblings with it: each text node's own content here.
struct XmlElements : svgpp::policy::xml::element_iterator<xmlNode*> {
    using element_text_type = std::string;
    using svgpp::policy::xml::element_iterator<xmlNode*>::get_string_range;
    static element_text_type get_text(iterator_type node) {
        return node->content != nullptr ? reinterpret_cast<const char*>(node->content) : "";
    }
    static string_type get_string_range(const std::string& text) { return {text.data(), text.data() + text.size()}; }
};

}  // namespace kora::drawing::svg
