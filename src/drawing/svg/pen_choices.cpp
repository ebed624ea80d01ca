// SPDX-License-Identifier: MIT
#include "pen_choices.h"

#include <cstdlib>

namespace kora::drawing::svg {

// The last '=' splits key from number, so a key may hold one itself: "a=b=3" is the key "a=b" on
// pen 3. out is written on success alone.
std::string read_pen_choice(std::string_view text, PenChoice& out) {
    const std::string a(text);
    const size_t eq = a.rfind('=');
    char* end = nullptr;
    const long n = eq == std::string::npos ? 0 : std::strtol(a.c_str() + eq + 1, &end, 10);
    // The order of these tests matters: without an '=' end stays null, and the second test stops
    // before it is read. end still at the number's start means no digits were found, and anything
    // left after them ("red=3x") is refused too.
    if (eq == 0 || eq == std::string::npos || end == a.c_str() + eq + 1 || *end != '\0' || n < 1 || n > 255)
        return "takes COLOR=N, a colour or a layer's label and a pen number";
    out = {a.substr(0, eq), static_cast<int>(n)};
    return {};
}

std::string pen_choice_misfit(const PenChoice& c, int pens, bool by_layer, const std::string& plotter) {
    if (c.pen > pens) return plotter + " has pens 1 to " + std::to_string(pens);
    // url(#id) names a gradient or pattern paint, which the reader keys by its reference.
    if (!by_layer && colour_key(c.key).empty() && c.key.rfind("url(#", 0) != 0)
        return std::string("'").append(c.key).append("' is not a colour");
    return {};
}

std::string read_pen_choices(std::string_view text, int pens, const std::string& plotter, std::vector<PenChoice>& out) {
    // Choices gather here first, so a fault anywhere in the list leaves out as it was. A list of
    // nothing but separators succeeds and empties out.
    std::vector<PenChoice> choices;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == ',') {
            ++i;
            continue;
        }
        const size_t start = i;
        int depth = 0;
        // Separators inside brackets do not end a word: "rgb(1, 2, 3)=4,red=2" is two words. A
        // bracket left open takes the rest of the text into its word.
        for (; i < text.size() && (depth > 0 || (text[i] != ' ' && text[i] != '\t' && text[i] != ',')); ++i) {
            if (text[i] == '(') ++depth;
            if (text[i] == ')' && depth > 0) --depth;
        }
        const std::string_view word = text.substr(start, i - start);
        PenChoice c;
        // Appended, not "'" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
        std::string fault = "'";
        fault.append(word);
        if (std::string why = read_pen_choice(word, c); !why.empty()) return fault.append("' ").append(why);
        if (std::string why = pen_choice_misfit(c, pens, false, plotter); !why.empty())
            return fault.append("': ").append(why);
        choices.push_back(std::move(c));
    }
    out = std::move(choices);
    return {};
}

}  // namespace kora::drawing::svg
