// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an SVG file, after a byte that chooses the reader's options
// (pens, by layer, hatching, a fine tolerance). The reader must refuse or draw, never crash or
// hang; what it draws is finite, inside the page when the file gives one, within the work its
// size allows, on the plotter's pens; and it plays as one plot once placed on A4.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "drawing/placement/placement.h"
#include "drawing/play/requests.h"
#include "drawing/svg/reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t how = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    kora::drawing::svg::Options o;
    o.units_per_mm = how & 1 ? 1021 / 25.4 : 1016 / 25.4;
    o.pens = 1 + ((how >> 1) & 7);
    o.pens_by_layer = how & 16;
    o.hatch_mm = how & 32 ? 0.5 : 0;
    o.tolerance_mm = how & 64 ? 0.001 : 0.05;
    if (how & 128) o.pen_choices = {{"red", 1}, {"#00f", o.pens}};

    const kora::drawing::svg::Result r = kora::drawing::svg::read_svg(text, o);
    if (!r.refused.empty()) {
        KORA_CHECK(r.drawing.strokes.empty() && r.pens.empty(), "a refused file drew something");
        return 0;
    }
    size_t points = 0;
    const double slack = 1e-6 * (1 + std::max(r.page_width, r.page_height));
    for (const kora::drawing::Stroke& s : r.drawing.strokes) {
        KORA_CHECK(!s.points.empty(), "a stroke of no points");
        KORA_CHECK(s.pen >= 1 && s.pen <= o.pens, "a stroke on a pen the plotter lacks");
        for (const kora::drawing::Point& p : s.points) {
            KORA_CHECK(std::isfinite(p.x) && std::isfinite(p.y), "a point not finite");
            if (r.page_width > 0 && r.page_height > 0) {
                KORA_CHECK(p.x >= -slack && p.x <= r.page_width + slack && p.y >= -slack && p.y <= r.page_height + slack,
                           "a point beyond the page");
            }
        }
        points += s.points.size();
    }
    KORA_CHECK(points <= 2'000'000 + 2 * text.size(), "more points than the file's size allows");
    const std::set<std::string> named(r.drawing.not_drawn.begin(), r.drawing.not_drawn.end());
    KORA_CHECK(named.size() == r.drawing.not_drawn.size(), "a thing not drawn named twice");
    for (const kora::drawing::svg::PenUse& p : r.pens) KORA_CHECK(p.pen >= 1 && p.pen <= o.pens, "a pen out of range");

    kora::drawing::Drawing d = r.drawing;
    kora::drawing::Placement place;
    place.paper = kora::drawing::paper_size("A4");
    place.fit = true;
    const kora::drawing::Placed placed =
        kora::drawing::place(d, kora::drawing::Box{0, 0, r.page_width, r.page_height}, place, o.units_per_mm);
    KORA_CHECK(placed.refused.empty(), "a fitted drawing refused");
    const kora::drawing::Requests plot = kora::drawing::play(d);
    KORA_CHECK(plot.requests.size() >= 2 && plot.requests.front().code == KORA_BEGIN_PLOT &&
                   plot.requests.back().code == KORA_END_PLOT,
               "not one plot");
    kora::fuzz::show({}, std::to_string(plot.requests.size()) + " requests\n", {});
    return 0;
}
