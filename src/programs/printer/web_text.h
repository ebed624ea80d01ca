// SPDX-License-Identifier: MIT
// The text forms the web pages speak: JSON strings, HTML text, URL-encoded forms, and the page's
// template with the server's values filled in.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kora::printer {

// `s` as a JSON string, quotes included: control characters escaped, bytes from 0x80 kept.
std::string json_quote(std::string_view s);
// A number as JSON writes it: finite, at most `decimals` places; null when not finite.
std::string json_number(double v, int decimals = 2);

// `s` safe as HTML text and inside a quoted attribute.
std::string html_escape(std::string_view s);

// "a=1&b=x+y%21" as {a: "1", b: "x y!"}. A name given twice keeps its first value.
std::map<std::string, std::string> parse_form(std::string_view text);

// `text` with each "@NAME@" of `values` replaced by the value, HTML-escaped.
std::string fill_template(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace kora::printer
