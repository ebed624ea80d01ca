// SPDX-License-Identifier: MIT
#include "css.h"

#include <cctype>

namespace kora::drawing::svg {

namespace {

// Splits a style sheet's text into rules and tests a rule's selector against an element.
// parse_style_sheet removes the comments, cuts the text at braces and commas and gives each
// selector to parse_selector, which fills in a Selector or refuses it; refused selectors and @
// rules go to left_out. Rules are appended to the sheet passed in, so several texts can be read
// into one sheet and order counts on across them. matches needs only the Selector, not the sheet.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Text without its /* comments */.
std::string without_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// One compound selector: false when it is more than this reader takes.
bool parse_selector(std::string_view text, Selector& s) {
    text = trim(text);
    if (text.empty()) return false;
    size_t i = 0;
    auto name = [&]() {
        const size_t start = i;
        while (i < text.size() && is_name_char(text[i])) ++i;
        return std::string(text.substr(start, i - start));
    };
    if (text[0] == '*') {
        ++i;
    } else if (is_name_char(text[0])) {
        s.type = name();
        s.specificity += 1;
    }
    while (i < text.size()) {
        const char c = text[i++];
        const std::string n = name();
        // Two marks in a row, or one at the end, leave no name, so "a > b" and "rect." are refused
        // here.
        if (n.empty()) return false;
        if (c == '.') {
            s.classes.push_back(n);
            // The parts add up: "rect.a.b" comes to 1 + 10 + 10 = 21.
            s.specificity += 10;
        } else if (c == '#') {
            s.id = n;
            s.specificity += 100;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void parse_style_sheet(std::string_view raw, StyleSheet& sheet) {
    const std::string text = without_comments(raw);
    auto left_out = [&](std::string what) {
        for (const std::string& s : sheet.left_out)
            if (s == what) return;
        sheet.left_out.push_back(std::move(what));
    };
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('{', i);
        if (open == std::string::npos) break;
        const std::string_view prelude = trim(std::string_view(text).substr(i, open - i));
        // The block runs to its matching brace (an @media block holds blocks of its own).
        size_t close = open + 1;
        for (int depth = 1; close < text.size(); ++close) {
            if (text[close] == '{') ++depth;
            if (text[close] == '}' && --depth == 0) break;
        }
        const std::string_view body = std::string_view(text).substr(open + 1, close - open - 1);
        // A block without its closing brace runs to the end of the text, which puts i past the end
        // and stops the loop.
        i = close + 1;
        if (!prelude.empty() && prelude.front() == '@') {
            // Named by the first word alone, so two blocks that start with "@media " share one
            // entry.
            left_out("style sheet rules " + std::string(prelude.substr(0, prelude.find_first_of(" \t\n"))));
            continue;
        }
        std::string_view list = prelude;
        while (true) {
            const size_t comma = list.find(',');
            Selector s;
            const std::string_view one = trim(list.substr(0, comma));
            if (parse_selector(one, s)) {
                // Each selector of a comma list becomes a rule with its own copy of the
                // declarations; order is the count before the rule is added, from 0.
                sheet.rules.push_back({s, std::string(trim(body)), sheet.rules.size()});
            } else if (!one.empty()) {
                left_out("style sheet selectors such as '" + std::string(one) + "'");
            }
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
}

bool matches(const Selector& s, std::string_view type, std::string_view id, std::string_view classes) {
    if (!s.type.empty() && s.type != type) return false;
    if (!s.id.empty() && s.id != id) return false;
    for (const std::string& want : s.classes) {
        bool found = false;
        size_t i = 0;
        while (i < classes.size() && !found) {
            while (i < classes.size() && is_space(classes[i])) ++i;
            const size_t start = i;
            while (i < classes.size() && !is_space(classes[i])) ++i;
            // Whole words are compared, so "a" is not found in "ab c"; trailing space gives an
            // empty word, which no parsed class name equals.
            found = classes.substr(start, i - start) == want;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace kora::drawing::svg
