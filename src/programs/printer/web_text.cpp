// SPDX-License-Identifier: MIT
#include "web_text.h"

#include <cmath>
#include <cstdio>

namespace kora::printer {

namespace {

// Converts between plain text and the forms a web page uses. For output, bytes are copied one by
// one and those special to JSON or HTML are replaced; fill_template passes its values through
// html_escape, so callers hand them over unescaped. For input, parse_form splits the text first
// and has url_decode undo the escapes in each piece, which in turn relies on hex_value giving -1
// for a character that is no hex digit. The functions share no state.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string url_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string json_quote(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the test for
        // control characters below; the unsigned copy keeps UTF-8 bytes out of it.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", u);
                    out += esc;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string json_number(double v, int decimals) {
    if (!std::isfinite(v)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string_view out = text;
    // Zeros are cut only after a decimal point, so 100 with no decimals keeps its own. With two
    // decimals 2.5 goes from "2.50" to "2.5", and 3 from "3.00" to "3".
    if (out.find('.') != std::string_view::npos) {
        while (out.back() == '0') out.remove_suffix(1);
        if (out.back() == '.') out.remove_suffix(1);
    }
    // A small negative can round to nothing: -0.001 gives "-0.00", then "-0", and is written as 0.
    return out == "-0" ? std::string("0") : std::string(out);
}

std::string html_escape(std::string_view s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> parse_form(std::string_view text) {
    std::map<std::string, std::string> form;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        // Splitting comes before decoding, so %26 and %3D within a value do not end it. A pair
        // without '=' is a name with an empty value.
        const size_t eq = pair.find('=');
        const std::string name = url_decode(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string{} : url_decode(pair.substr(eq + 1));
        form.emplace(name, value);
    }
    return form;
}

std::string fill_template(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t mark = text.find('@', at);
        if (mark == std::string_view::npos) break;
        const size_t end = text.find('@', mark + 1);
        if (end == std::string_view::npos) break;
        const std::string_view name = text.substr(mark + 1, end - mark - 1);
        const std::pair<std::string, std::string>* found = nullptr;
        // The search runs to the end, so the last of two entries with one name wins.
        for (const auto& v : values) {
            if (v.first == name) found = &v;
        }
        if (found == nullptr) {
            out.append(text.substr(at, end - at));  // not a name: the second @ may open one
            at = end;
            continue;
        }
        out.append(text.substr(at, mark - at));
        out += html_escape(found->second);
        // Scanning resumes after the value, so an "@NAME@" inside a value is not filled in.
        at = end + 1;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace kora::printer
