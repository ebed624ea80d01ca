// SPDX-License-Identifier: MIT
#include "document.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "css.h"
#include "reader.h"

namespace kora::drawing::svg {

namespace {

// Parses SVG text with libxml2 and rewrites the tree in place. load_document sets the order: the
// parse, one walk that fills ids, gathers the style sheets and evens out namespaces and href, then
// apply_rules and settle_page. The walk has to end before the rules are applied, because a style
// element may come after the elements it styles. root and the nodes in ids belong to the
// Document's doc and live only as long as it does; gradient_colour finds its nodes through ids, so
// it needs a loaded document.
constexpr const char* kSvgNs = "http://www.w3.org/2000/svg";
constexpr const char* kXlinkNs = "http://www.w3.org/1999/xlink";

// Any entity declaration stops the parse before it can be expanded (billion laughs) or name
// a file to read (external entities).
void refuse_entity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    // _private holds the address of load_document's entity flag, which tells this stop apart from
    // a syntax error.
    auto* parser = static_cast<xmlParserCtxt*>(ctx);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}
// Unparsed entities reach the parser's user through a callback of their own; only ctx is used, so
// the rest can be null.
void refuse_unparsed_entity(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
    refuse_entity(ctx, nullptr, 0, nullptr, nullptr, nullptr);
}

// An element without a namespace passes too, while one of the same name in a foreign namespace
// does not.
bool is_svg(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0 &&
           (n->ns == nullptr || std::strcmp(reinterpret_cast<const char*>(n->ns->href), kSvgNs) == 0);
}

// The next element after n in document order below the root, with its depth; nullptr at the end.
xmlNode* next_element(xmlNode* n, int& depth) {
    do {
        if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
            n = n->children;
            ++depth;
            // In a do loop this goes to the condition: a first child that is an element is
            // returned, a text or comment node is stepped past.
            continue;
        }
        // Climbs until a node has a sibling. Depth 0 is the root, so reaching it ends the walk.
        while (n->next == nullptr) {
            if (depth == 0) return nullptr;
            n = n->parent;
            --depth;
        }
        // The root may be followed by a comment, which is not part of the drawing.
        if (depth == 0) return nullptr;
        n = n->next;
    } while (n->type != XML_ELEMENT_NODE);
    return n;
}

std::string strip_important(std::string_view decls) {
    std::string out(decls);
    // Cuts only the mark, 10 characters long; the declaration stays and ranks by its rule's
    // specificity.
    for (size_t at; (at = out.find("!important")) != std::string::npos;) out.erase(at, 10);
    return out;
}

void apply_rules(Document& d, const StyleSheet& sheet) {
    if (sheet.rules.empty()) return;
    int depth = 0;
    for (xmlNode* n = d.root; n != nullptr; n = next_element(n, depth)) {
        const std::string type = reinterpret_cast<const char*>(n->name);
        const std::string id = attribute(n, "id"), classes = attribute(n, "class");
        std::vector<const Rule*> picked;
        for (const Rule& r : sheet.rules)
            if (matches(r.selector, type, id, classes)) picked.push_back(&r);
        if (picked.empty()) continue;
        // The sort is stable, so rules of equal specificity keep their sheet order and the later
        // one comes last. "rect" (1) goes before ".a" (10) wherever they stand.
        std::stable_sort(picked.begin(), picked.end(), [](const Rule* a, const Rule* b) {
            return a->selector.specificity < b->selector.specificity;
        });
        // Later declarations win: the rules by specificity, then the element's own style.
        std::string style;
        // The last declaration of a block may lack its semicolon; without the added one it would
        // run into the next rule.
        for (const Rule* r : picked) style += strip_important(r->declarations) + ";";
        style += attribute(n, "style");
        xmlSetProp(n, reinterpret_cast<const xmlChar*>("style"), reinterpret_cast<const xmlChar*>(style.c_str()));
    }
}

// Width and height from the viewBox where the file leaves them out (or gives a percentage of
// a window that a plot does not have), as a browser showing the file alone would.
void settle_page(Document& d) {
    xmlNode* r = d.root;
    std::string w = attribute(r, "width"), h = attribute(r, "height");
    const bool have_w = !w.empty() && w.back() != '%', have_h = !h.empty() && h.back() != '%';
    // A length with the unit of the side that is given: "50mm" and a 2:1 box make "25mm".
    auto scaled = [](const std::string& length, double factor) {
        char* end = nullptr;
        const double v = std::strtod(length.c_str(), &end);
        // strtod leaves end at the unit, which is put back after the number: "50mm" by 0.5 gives
        // "25.000000mm".
        return std::to_string(v * factor) + std::string(end);
    };
    std::string box = attribute(r, "viewBox");
    std::replace(box.begin(), box.end(), ',', ' ');
    double bx, by, bw = 0, bh = 0;
    // Both sizes must be above 0, since they divide each other below.
    const bool have_box = std::sscanf(box.c_str(), "%lf %lf %lf %lf", &bx, &by, &bw, &bh) == 4 && bw > 0 && bh > 0;
    d.page_known = (have_w && have_h) || have_box;
    if (!have_box || (have_w && have_h)) return;
    auto set = [&](const char* name, const std::string& text) {
        xmlSetProp(r, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(text.c_str()));
    };
    // With the box "0 0 100 50", a width of "80mm" gives a height of 80 * 50 / 100 = 40 mm. With
    // neither side given, the box's own numbers are used without a unit.
    if (have_w) {
        set("height", scaled(w, bh / bw));
    } else if (have_h) {
        set("width", scaled(h, bw / bh));
    } else {
        set("width", std::to_string(bw));
        set("height", std::to_string(bh));
    }
}

}  // namespace

std::string gradient_colour(const Document& doc, const std::string& id, bool& is_gradient) {
    is_gradient = false;
    std::string at = id;
    // The limit also ends a ring of gradients that refer to each other.
    for (int hops = 0; hops < 16; ++hops) {  // gradients may take their stops from each other
        const auto found = doc.ids.find(at);
        if (found == doc.ids.end()) return {};
        const xmlNode* g = found->second;
        if (!is_svg(g, "linearGradient") && !is_svg(g, "radialGradient")) return {};
        // Stays true through later hops, so an empty result can still mean a gradient without
        // stops.
        is_gradient = true;
        for (const xmlNode* c = g->children; c != nullptr; c = c->next) {
            if (!is_svg(c, "stop")) continue;
            std::string colour = attribute(c, "stop-color");
            const std::string style = attribute(c, "style");
            const size_t in_style = style.find("stop-color");
            // The style's value replaces the attribute's, as CSS ranks them.
            if (in_style != std::string::npos) {
                const size_t colon = style.find(':', in_style), end = style.find(';', in_style);
                if (colon != std::string::npos) colour = style.substr(colon + 1, end == std::string::npos ? end : end - colon - 1);
            }
            while (!colour.empty() && colour.front() == ' ') colour.erase(0, 1);
            while (!colour.empty() && colour.back() == ' ') colour.pop_back();
            // Returns at the first stop, whatever follows it; black is the initial value of
            // stop-color.
            return colour_key(colour.empty() ? "black" : colour);
        }
        std::string href = attribute(g, "href", kXlinkNs);
        // Only a reference within the file, "#" and at least one character, is followed.
        if (href.size() < 2 || href[0] != '#') return {};
        at = href.substr(1);
    }
    return {};
}

std::string attribute(const xmlNode* node, const char* name, const char* ns) {
    // The lookup without a namespace does not take xlink:href for href, which load_document relies
    // on to tell the two apart.
    xmlChar* v = ns == nullptr ? xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name))
                               : xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                              reinterpret_cast<const xmlChar*>(ns));
    if (v == nullptr) return {};
    std::string s = reinterpret_cast<const char*>(v);
    // libxml2 hands out a copy that the caller must free, hence the std::string made first.
    xmlFree(v);
    return s;
}

std::string load_document(std::string_view text, Document& out) {
    // The parser takes the length as an int, so a larger size would not survive the cast below.
    if (text.size() > static_cast<size_t>(INT_MAX)) return "the file is larger than 2 GB";
    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxt*)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser) return "out of memory";
    bool entity = false;
    parser->_private = &entity;
    parser->sax->entityDecl = refuse_entity;
    parser->sax->unparsedEntityDecl = refuse_unparsed_entity;
    // No NOENT (entities stay unexpanded), no DTDLOAD (no external subset), no HUGE (the
    // parser's own limits on depth and sizes hold).
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    out.doc.reset(xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), "drawing.svg",
                                    nullptr, options));
    // Asked before the tree is looked at: a stopped parse must be reported by its real cause, and
    // whatever tree it left is dropped.
    if (entity) {
        out.doc.reset();
        return "entity declarations are refused (an SVG drawing needs none; they can expand without end "
               "or read other files)";
    }
    if (!out.doc) {
        const xmlError* e = xmlCtxtGetLastError(parser.get());
        // The parser's own depth limit can strike before the walk below gets to check kMaxDepth.
        if (e != nullptr && e->message != nullptr && std::strstr(e->message, "Excessive depth") != nullptr)
            return "elements nested deeper than 256 are refused";
        // The parser's messages end in a line break, which is trimmed so that the line number can
        // follow.
        std::string why = e != nullptr && e->message != nullptr ? e->message : "not XML";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        return "not a well-formed XML file: " + why + (e != nullptr ? " (line " + std::to_string(e->line) + ")" : "");
    }
    out.root = xmlDocGetRootElement(out.doc.get());
    if (out.root == nullptr || !is_svg(out.root, "svg")) {
        return std::string("not an SVG drawing: its first element is <") +
               (out.root != nullptr ? reinterpret_cast<const char*>(out.root->name) : "") + ">";
    }

    // A file that leaves out the SVG namespace is still meant as SVG: the elements get it.
    xmlNs* svg_ns = nullptr;
    if (out.root->ns == nullptr)
        svg_ns = xmlNewNs(out.root, reinterpret_cast<const xmlChar*>(kSvgNs), reinterpret_cast<const xmlChar*>("svg"));

    StyleSheet sheet;
    int depth = 0;
    for (xmlNode* n = out.root; n != nullptr; n = next_element(n, depth)) {
        if (svg_ns != nullptr && n->ns == nullptr) xmlSetNs(n, svg_ns);
        // The root has depth 0, so 200 levels pass and an element on the 201st is refused.
        if (depth >= kMaxDepth) return "elements nested deeper than " + std::to_string(kMaxDepth) + " are refused";
        ++out.elements;
        const std::string id = attribute(n, "id");
        // emplace leaves an existing entry alone, so the first element of a repeated id is kept.
        if (!id.empty()) out.ids.emplace(id, n);
        if (is_svg(n, "style")) {
            xmlChar* css = xmlNodeGetContent(n);
            // All style elements add to the one sheet, so their rules rank in document order.
            if (css != nullptr) parse_style_sheet(reinterpret_cast<const char*>(css), sheet);
            xmlFree(css);
        }
        // SVG 2 writes href without the xlink namespace; the traversal knows xlink:href.
        const std::string href = attribute(n, "href");
        // An xlink:href that is already there wins over the plain one.
        if (!href.empty() && attribute(n, "href", kXlinkNs).empty()) {
            // Once declared on the root, the namespace is found again for later elements and is
            // not added twice.
            xmlNs* ns = xmlSearchNsByHref(out.doc.get(), out.root, reinterpret_cast<const xmlChar*>(kXlinkNs));
            if (ns == nullptr)
                ns = xmlNewNs(out.root, reinterpret_cast<const xmlChar*>(kXlinkNs),
                              reinterpret_cast<const xmlChar*>("xlink"));
            xmlSetNsProp(n, ns, reinterpret_cast<const xmlChar*>("href"),
                         reinterpret_cast<const xmlChar*>(href.c_str()));
        }
    }
    // Looks at the document's own children, since these instructions stand beside the root and the
    // walk starts at it.
    for (const xmlNode* n = out.doc->children; n != nullptr; n = n->next)
        if (n->type == XML_PI_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), "xml-stylesheet") == 0)
            out.left_out.push_back("style sheets in other files (not read)");
    out.left_out.insert(out.left_out.end(), sheet.left_out.begin(), sheet.left_out.end());
    apply_rules(out, sheet);
    settle_page(out);
    return {};
}

}  // namespace kora::drawing::svg
