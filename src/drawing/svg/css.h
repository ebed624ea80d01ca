// SPDX-License-Identifier: MIT
// The simple rules of a <style> sheet: selectors of one element (type, .class, #id, *, and
// their compounds such as rect.a), in comma lists, with their declarations. What such a sheet
// holds beyond that (descendant selectors, @media, pseudo-classes) is left out and named.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kora::drawing::svg {

struct Selector {
    std::string type;                  // empty: any
    std::string id;                    // empty: any
    std::vector<std::string> classes;  // all of them
    int specificity = 0;               // id 100, class 10, type 1
};

struct Rule {
    Selector selector;
    std::string declarations;  // "stroke:red;fill:none"
    size_t order = 0;          // place in the sheets, for rules of equal specificity
};

struct StyleSheet {
    std::vector<Rule> rules;
    std::vector<std::string> left_out;  // what was not understood, once each
};

// Adds the rules of one sheet's text.
void parse_style_sheet(std::string_view text, StyleSheet& sheet);

// Whether the rule's selector picks an element of this type, id and class attribute.
bool matches(const Selector& s, std::string_view type, std::string_view id, std::string_view classes);

}  // namespace kora::drawing::svg
