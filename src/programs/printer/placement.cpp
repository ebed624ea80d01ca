// SPDX-License-Identifier: MIT
#include "placement.h"

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kora::printer {

namespace {

// Fits a drawing to a sheet and prepares it for the driver's LongPlot. Coordinates are plotter
// units, 40 to the millimetre. A caller scales to the sheet first, since longplot_answers measures
// the length from the origin, and to_longplot_units then divides by the scale for that length.
constexpr double kUnitsPerMm = 40.0;
constexpr double kUnitsPerInch = 1016.0;
constexpr int kLongPlotMinInches = 64;  // the driver's LongPlot minimum and maximum
constexpr int kLongPlotMaxInches = 600;

// Starts inside out, so the first point sets all four sides; a single point is not empty.
struct Box {
    double x1 = std::numeric_limits<double>::max(), y1 = x1;
    double x2 = -std::numeric_limits<double>::max(), y2 = x2;
    bool empty() const { return x1 > x2; }
};

Box bounds(const drawing::Drawing& d) {
    Box b;
    for (const auto& s : d.strokes) {
        for (const auto& p : s.points) {
            b.x1 = std::min(b.x1, p.x);
            b.y1 = std::min(b.y1, p.y);
            b.x2 = std::max(b.x2, p.x);
            b.y2 = std::max(b.y2, p.y);
        }
    }
    return b;
}

}  // namespace

// Sizes come in hundredths of a millimetre, and the longer side becomes the width: A4 gives 297 by
// 210. An unknown name gives a default Sheet.
Sheet sheet_of_media(const std::string& pwg_name) {
    Sheet sheet;
    pwg_media_t* m = pwgMediaForPWG(pwg_name.c_str());
    if (m == nullptr) return sheet;
    const double w = m->width / 100.0, h = m->length / 100.0;
    sheet.width_mm = std::max(w, h);
    sheet.height_mm = std::min(w, h);
    sheet.roll = pwg_name.rfind("roll_", 0) == 0;
    sheet.name = m->ppd != nullptr && m->ppd[0] != '\0' ? m->ppd : pwg_name;
    return sheet;
}

void fit_to_sheet(drawing::Drawing& d, const Sheet& sheet, double area_x, double area_y) {
    const Box b = bounds(d);
    if (b.empty()) return;
    const double room_x = std::min((sheet.width_mm - 2 * sheet.margin_mm) * kUnitsPerMm, area_x);
    const double room_y = std::min((sheet.height_mm - 2 * sheet.margin_mm) * kUnitsPerMm, area_y);
    const double w = b.x2 - b.x1, h = b.y2 - b.y1;
    double k = std::numeric_limits<double>::max();
    if (w > 0) k = std::min(k, room_x / w);
    if (h > 0) k = std::min(k, room_y / h);
    // A single point sets no limit, and too wide a margin leaves no room: both keep the size.
    if (k == std::numeric_limits<double>::max() || k <= 0) k = 1;
    for (auto& s : d.strokes) {
        for (auto& p : s.points) {
            p.x = (p.x - b.x1) * k;
            p.y = (p.y - b.y1) * k;
        }
    }
}

// Always above inches / 64: 65 gives 2, 128 gives 3, 600 gives 10.
int longplot_scale(int inches) { return inches / kLongPlotMinInches + 1; }

std::deque<std::string> longplot_answers(const drawing::Drawing& d, const Sheet& sheet, std::string& error) {
    const Box b = bounds(d);
    if (!sheet.roll || b.empty()) return {"S"};
    const int inches = static_cast<int>(std::ceil(b.x2 / kUnitsPerInch));
    if (inches <= kLongPlotMinInches) return {"S"};
    if (inches > kLongPlotMaxInches) {
        error = "The drawing is " + std::to_string(inches) + " inches long; a LongPlot takes at most " +
                std::to_string(kLongPlotMaxInches) + ".";
        return {};
    }
    return {"L", std::to_string(inches)};
}

void to_longplot_units(drawing::Drawing& d, int scale) {
    for (auto& s : d.strokes) {
        for (auto& p : s.points) {
            p.x = std::clamp(p.x / scale, 0.0, 65535.0);
            p.y = std::clamp(p.y / scale, 0.0, 65535.0);
            // The upper half wraps to negative 16-bit values: 66040 at scale 2 is 33020, stored as
            // -32516.
            if (p.x > 32767.0) p.x -= 65536.0;
            if (p.y > 32767.0) p.y -= 65536.0;
        }
    }
}

}  // namespace kora::printer
