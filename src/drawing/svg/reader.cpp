// SPDX-License-Identifier: MIT
#include "reader.h"

#include <cctype>
#include <cstring>

#include "document.h"
#include "scene.h"
#include "svgpp.h"
#include "traversal.h"

namespace kora::drawing::svg {

Result read_svg(std::string_view text, const Options& options) {
    Document doc;
    const std::string why = load_document(text, doc);
    if (!why.empty()) {
        Result r;
        r.refused = why;
        return r;
    }
    Scene scene(options, text.size());
    for (const std::string& what : doc.left_out) scene.name(what);
    traverse(doc, scene);
    return scene.finish();
}

std::string colour_key(std::string_view text) {
    const char* it = text.data();
    const char* end = it + text.size();
    ColourFactory::color_type rgb = 0;
    if (!svgpp::detail::parse_color<ColourFactory>(it, end, svgpp::tag::source::attribute(), rgb) || it != end)
        return {};
    char out[8];
    std::snprintf(out, sizeof out, "#%06x", static_cast<unsigned>(rgb) & 0xffffff);
    return out;
}

bool looks_like_svg(std::string_view t) {
    size_t i = 0;
    if (t.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    // Past white space, the XML declaration, comments, processing instructions and the
    // document type, the first element's name.
    while (i < t.size()) {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        if (t.substr(i, 4) == "<!--") {
            const size_t end = t.find("-->", i + 4);
            if (end == std::string_view::npos) return false;
            i = end + 3;
        } else if (t.substr(i, 2) == "<?") {
            const size_t end = t.find("?>", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 2;
        } else if (t.substr(i, 9) == "<!DOCTYPE") {
            const size_t bracket = t.find('[', i), close = t.find('>', i);
            size_t end = close;
            if (bracket != std::string_view::npos && bracket < close) end = t.find("]>", bracket);
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else {
            break;
        }
    }
    if (i >= t.size() || t[i] != '<') return false;
    std::string_view name = t.substr(i + 1);
    name = name.substr(0, name.find_first_of(" \t\r\n/>"));
    return name == "svg" || (name.size() > 4 && name.substr(name.size() - 4) == ":svg");
}

}  // namespace kora::drawing::svg
