// SPDX-License-Identifier: MIT
// An SVG file read safely into a libxml2 tree: no entity is declared or expanded, no DTD or
// other file is loaded, nothing comes from the network; then made ready for the traversal:
// <style> rules folded into each element's style attribute, SVG 2's plain href read as
// xlink:href, and a page size taken from the viewBox where width or height is missing.
#pragma once
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kora::drawing::svg {

struct Document {
    struct Free {
        void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
    };
    std::unique_ptr<xmlDoc, Free> doc;
    xmlNode* root = nullptr;
    std::unordered_map<std::string, xmlNode*> ids;  // the first element of each id
    size_t elements = 0;
    bool page_known = false;  // width and height, or a viewBox, say how large the page is
    std::vector<std::string> left_out;
};

// Nesting deeper than this is refused: the traversal recurses once a level.
inline constexpr int kMaxDepth = 200;

// Empty when `out` holds the document; else why it cannot be read.
std::string load_document(std::string_view text, Document& out);

// The colour a gradient paints with: its first stop's, through the gradients it takes its stops
// from; empty when it has none (it paints nothing) or `id` is no gradient.
std::string gradient_colour(const Document& doc, const std::string& id, bool& is_gradient);

// The value of an attribute without a namespace, or of one in the namespace `ns`; empty when
// there is none.
std::string attribute(const xmlNode* node, const char* name, const char* ns = nullptr);

}  // namespace kora::drawing::svg
