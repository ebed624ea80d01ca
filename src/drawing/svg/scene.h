// SPDX-License-Identifier: MIT
// What the traversal of an SVG file hands on: shapes already flattened into polylines in the
// page's pixels (96 to the inch, y down), each with the paint that chooses its pen. The scene
// keeps the work within what the file's size allows, chooses the pens and turns the page into
// plotter units.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "geometry.h"
#include "reader.h"

namespace kora::drawing::svg {

struct Polyline {
    std::vector<Point> points;
    bool closed = false;  // the last point joins the first
};

// The paint a pen is chosen by: a colour "#rrggbb" or a paint server "url(#id)".
using PaintKey = std::string;

struct ShapeLook {
    PaintKey outline;   // the pen of the outline; empty: not drawn
    PaintKey fill;      // the pen of the hatching; empty: not filled
    bool evenodd = false;
    std::vector<double> dashes;  // pixels, on and off; empty: solid
    double dash_offset = 0;
};

class Scene {
public:
    Scene(const Options& options, size_t file_bytes);

    double tolerance_px() const { return tolerance_px_; }

    // A shape: its outline along the polylines (dashed if asked), then its hatching.
    void add_shape(const std::vector<Polyline>& lines, const ShapeLook& look, int layer);

    // Whether the work so far is within bounds: false once the scene was refused or is full.
    bool live() const { return refused_.empty(); }
    void refuse(const std::string& why);
    // One element more to visit (through use, an element is visited once each time).
    void count_element();
    // Points about to be made; refuses once their total goes past what the file allows.
    void count_points(size_t n);
    size_t points() const { return points_; }

    void name(const std::string& what);

    // The layer index of a top-level Inkscape layer (1 on), by its label.
    int add_layer(const std::string& label);

    // The page in pixels, from the outermost svg's width and height.
    void set_page(double width, double height) {
        page_w_ = width;
        page_h_ = height;
    }
    void page_unknown() { page_known_ = false; }

    Result finish();

private:
    int key_index(const std::string& key);
    void emit(const std::vector<Point>& line, int key);
    void dashed(const std::vector<Point>& line, const ShapeLook& look, int key);
    void clip_to_page();

    Options options_;
    double tolerance_px_;
    size_t max_points_, max_elements_;
    size_t points_ = 0, elements_ = 0;
    std::string refused_;
    Drawing drawing_;  // pens hold key indexes until finish
    std::vector<std::string> keys_;  // colours or layers, in order of first appearance
    std::map<std::string, int> key_of_;
    std::vector<std::string> layers_;
    double page_w_ = 0, page_h_ = 0;
    bool page_known_ = true;
};

// Pixels of the page per millimetre.
inline constexpr double kPxPerMm = 96 / 25.4;

}  // namespace kora::drawing::svg
