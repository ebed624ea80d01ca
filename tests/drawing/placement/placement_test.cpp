// SPDX-License-Identifier: MIT
// Drawings placed on the paper: sizes by name, margins, fit, centre, scale, quarter turns, crop,
// and the drawings that do not fit.
#include "drawing/placement/placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kora::drawing {
namespace {

// Places simple drawings on paper and checks where they land, or that they are turned away.
// Drawings and page boxes go into place in plotter units, at kMm to the millimetre, and results
// are divided back so that the tables can be read in millimetres. place changes the drawing it is
// given and returns the page and any message, so a test builds a new drawing for each call. Paper
// sizes are looked up by name first, since the placements use the A4 entry.
constexpr double kMm = 40;  // plotter units a millimetre

// A drawing of one stroke from corner to corner of a W by H mm page.
Drawing diagonal(double w, double h) {
    // Two points are enough to show a placement: the first follows the page's lower-left corner
    // and the second its upper-right, so together they reveal shift, scale and turn.
    Drawing d;
    d.strokes.push_back(Stroke{1, 0, {}, {{0, 0}, {w * kMm, h * kMm}}});
    return d;
}

TEST(Placement, PaperSizes) {
    struct Case {
        const char* name;
        double short_mm, long_mm;  // 0: not a size
    };
    // Letter case does not matter and the sides come back shorter first, so 420x297mm equals A3. A
    // custom size needs its unit, with nothing after it, and both sides above zero; unknown names
    // such as A5 give no value.
    const Case cases[] = {
        {"A4", 210, 297}, {"a3", 297, 420}, {"A0", 841, 1189}, {"A", 215.9, 279.4}, {"e", 863.6, 1117.6},
        {"420x297mm", 297, 420}, {"100.5x50mm", 50, 100.5}, {"A5", 0, 0}, {"10x10", 0, 0}, {"0x10mm", 0, 0},
        {"10x10mmm", 0, 0}, {"-5x10mm", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = paper_size(c.name);
        // A zero in the table stands for no size at all, so the optional must be empty exactly
        // there.
        ASSERT_EQ(p.has_value(), c.short_mm > 0);
        if (p) {
            EXPECT_NEAR(p->short_mm, c.short_mm, 1e-9);
            EXPECT_NEAR(p->long_mm, c.long_mm, 1e-9);
        }
    }
}

TEST(Placement, WhereTheDrawingGoes) {
    struct Case {
        const char* name;
        double w, h;  // the page, mm
        Placement p;
        double x1, y1, x2, y2;  // where the page's diagonal lands, mm
    };
    Placement none;
    // The variants below are copies that each change one setting, so a case that goes wrong points
    // at that setting. This one keeps the default margin, which the table shows to be 10 mm.
    Placement a4;
    a4.paper = paper_size("A4");
    Placement fit = a4;
    fit.fit = true;
    Placement centre = a4;
    centre.center = true;
    Placement portrait = a4;
    portrait.portrait = true;
    Placement scaled;
    scaled.scale = 2;
    Placement turned;
    turned.quarter_turns = 1;
    Placement turned_twice = turned;
    turned_twice.quarter_turns = 2;
    Placement wide_margin = a4;
    wide_margin.margin_mm = 0;
    Placement fit_centre = fit;
    fit_centre.center = true;
    // A4 landscape is 297 x 210, leaving 277 x 190 inside the margins. For 100 x 50 the ratios are
    // 2.77 and 3.8; the smaller wins, giving 277 x 138.5 from 10,10 to 287,148.5. For 100 x 80
    // height decides with 2.375, giving 237.5 x 190, and (297 - 237.5) / 2 puts the left edge at
    // 29.75. The quarter turn sends x,y to 50 - y,x, so 0,0 lands at 50,0.
    const Case cases[] = {
        {"no paper: the page at the origin, at true size", 100, 50, none, 0, 0, 100, 50},
        {"scaled about the origin", 100, 50, scaled, 0, 0, 200, 100},
        {"a quarter turn counterclockwise: the bottom right corner goes up", 100, 50, turned, 50, 0, 0, 100},
        {"a half turn", 100, 50, turned_twice, 100, 50, 0, 0},
        {"on A4, landscape, at its margin", 100, 50, a4, 10, 10, 110, 60},
        {"no margin", 100, 50, wide_margin, 0, 0, 100, 50},
        {"fitted: as large as the margins allow", 100, 50, fit, 10, 10, 287, 148.5},
        {"centred", 100, 50, centre, 98.5, 80, 198.5, 130},
        {"fitted and centred", 100, 80, fit_centre, 29.75, 10, 267.25, 200},
        {"portrait", 150, 250, portrait, 10, 10, 160, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d = diagonal(c.w, c.h);
        const Placed placed = place(d, Box{0, 0, c.w * kMm, c.h * kMm}, c.p, kMm);
        ASSERT_EQ(placed.refused, "");
        const auto& pts = d.strokes[0].points;
        EXPECT_NEAR(pts[0].x / kMm, c.x1, 1e-9);
        EXPECT_NEAR(pts[0].y / kMm, c.y1, 1e-9);
        EXPECT_NEAR(pts[1].x / kMm, c.x2, 1e-9);
        EXPECT_NEAR(pts[1].y / kMm, c.y2, 1e-9);
    }
}

TEST(Placement, CropTakesTheStrokesExtent) {
    Drawing d;
    d.strokes.push_back(Stroke{1, 0, {}, {{50 * kMm, 60 * kMm}, {70 * kMm, 65 * kMm}}});
    Placement p;
    p.paper = paper_size("A4");
    p.crop = true;
    // The page is 297 mm tall and would not fit the 190 mm between the margins; only the strokes'
    // own 20 x 5 mm box does, so this passes only if the crop comes before the fit is judged.
    const Placed placed = place(d, Box{0, 0, 210 * kMm, 297 * kMm}, p, kMm);
    ASSERT_EQ(placed.refused, "");
    EXPECT_EQ(d.strokes[0].points[0], (Point{10 * kMm, 10 * kMm}));
    EXPECT_NEAR(placed.page.width() / kMm, 20, 1e-9);
    EXPECT_NEAR(placed.page.height() / kMm, 5, 1e-9);
}

TEST(Placement, WhatDoesNotFitIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* name;
        double w, h;
        bool portrait;
        double margin;
        const char* refused;
    };
    // The hint about turning depends on whether the turned drawing fits: 250 x 150 becomes 150 x
    // 250, inside 190 x 277, while 300 is too long either way. Margins of 105 mm use up all 210 mm
    // of the short side.
    const Case cases[] = {
        {"too wide", 300, 100, false, 10,
         "the drawing, 300.0 x 100.0 mm, does not fit A4 landscape within 10.0 mm margins (277.0 x 190.0 mm): "
         "--fit or --scale makes it smaller"},
        {"would fit turned", 250, 150, true, 10,
         "the drawing, 250.0 x 150.0 mm, does not fit A4 portrait within 10.0 mm margins (190.0 x 277.0 mm): "
         "--fit or --scale makes it smaller; --rotate 90 or --landscape turns it to fit"},
        {"margins that leave nothing", 10, 10, false, 105, "margins of 105.0 mm leave no room on A4 landscape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placement p;
        p.paper = paper_size("A4");
        p.portrait = c.portrait;
        p.margin_mm = c.margin;
        Drawing d = diagonal(c.w, c.h);
        const Drawing before = d;
        EXPECT_EQ(place(d, Box{0, 0, c.w * kMm, c.h * kMm}, p, kMm).refused, c.refused);
        // Compared exactly, without a tolerance, since a refused drawing must not have been
        // touched at all.
        EXPECT_EQ(d.strokes[0].points, before.strokes[0].points);
    }
    // Exactly the room: it fits.
    Placement p;
    p.paper = paper_size("A4");
    Drawing d = diagonal(277, 190);
    // 277 x 190 is the whole room, so the limit itself counts as fitting.
    EXPECT_EQ(place(d, Box{0, 0, 277 * kMm, 190 * kMm}, p, kMm).refused, "");
    // Scaled by hand, it goes where the user says, and is told.
    p.scale = 2;
    // The drawing is built again because the call above has already moved it.
    d = diagonal(200, 100);
    const Placed big = place(d, Box{0, 0, 200 * kMm, 100 * kMm}, p, kMm);
    EXPECT_EQ(big.refused, "");
    // With an explicit scale the same misfit goes to overflow and leaves refused empty, so the
    // plot goes ahead with a warning.
    EXPECT_EQ(big.overflow,
              "the drawing, 400.0 x 200.0 mm, does not fit A4 landscape within 10.0 mm margins (277.0 x 190.0 mm): "
              "what lies beyond them is drawn there");
}

}  // namespace
}  // namespace kora::drawing
