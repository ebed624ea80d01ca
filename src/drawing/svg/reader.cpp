// SPDX-License-Identifier: MIT
#include "reader.h"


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
    // What loading left out is named before the traversal, so it comes first among the things not
    // drawn.
    for (const std::string& what : doc.left_out) scene.name(what);
    traverse(doc, scene);
    return scene.finish();
}

std::string colour_key(std::string_view text) {
    const char* it = text.data();
    const char* end = it + text.size();
    ColourFactory::color_type rgb = 0;
    // The parser moves `it` past what it read; anything left over means the text is not one colour
    // alone.
    if (!svgpp::detail::parse_color<ColourFactory>(it, end, svgpp::tag::source::attribute(), rgb) || it != end)
        return {};
    // Room for '#', six digits and the terminator; the mask keeps the number to six digits.
    char out[8];
    std::snprintf(out, sizeof out, "#%06x", static_cast<unsigned>(rgb) & 0xffffff);
    return out;
}

}  // namespace kora::drawing::svg
