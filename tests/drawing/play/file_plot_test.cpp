// SPDX-License-Identifier: MIT
// Files as kora-host plays them: SVG drawn pen by pen and placed, HP-GL where it stands unless
// placed, what the user is told, and what is refused.
#include "drawing/play/file_plot.h"

#include <gtest/gtest.h>

#include <string>

namespace kora::drawing {
namespace {

std::string svg(const std::string& body, const std::string& size = R"(width="100mm" height="50mm" viewBox="0 0 100 50")") {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" )" + size + ">" + body + "</svg>";
}

// The pens requested and the draws' count between them: "pen 2 x1, pen 1 x2".
std::string pen_runs(const Requests& r) {
    std::string out;
    int draws = -1;
    for (const kora_request& q : r.requests) {
        if (q.code == KORA_SELECT_PEN) {
            if (draws >= 0) out += " x" + std::to_string(draws) + ", ";
            out += "pen " + std::to_string(q.x);
            draws = 0;
        }
        if (q.code == KORA_DRAW && draws >= 0) ++draws;
    }
    return draws >= 0 ? out + " x" + std::to_string(draws) : out;
}

TEST(FilePlot, SvgDrawsPenByPenAndSays) {
    PlotSettings s;
    s.kind = FileKind::kSvg;
    const FilePlot p = plot_file(svg(R"(<line x2="10" stroke="red"/><line x2="20" stroke="blue"/>)"
                                     R"(<line x2="30" stroke="red"/><line x2="40" stroke="blue"/>)"),
                                 s);
    ASSERT_EQ(p.refused, "");
    EXPECT_EQ(pen_runs(p.requests), "pen 1 x2, pen 2 x2");
    const std::vector<std::string> report = {
        "drawing: 100.0 x 50.0 mm (its page)",
        "on the plotter: 100.0 x 50.0 mm at 0.0, 0.0 mm",
        "strokes: 40.0 x 0.0 mm at 0.0, 50.0 mm",
        "pen 1: #ff0000",
        "pen 2: #0000ff",
    };
    EXPECT_EQ(p.report, report);
    EXPECT_TRUE(p.notes.empty());
    EXPECT_EQ(p.requests.requests.front().code, KORA_BEGIN_PLOT);
    EXPECT_EQ(p.requests.requests.back().code, KORA_END_PLOT);
}

TEST(FilePlot, ThePlottersUnitsAndPens) {
    PlotSettings s;
    s.kind = FileKind::kSvg;
    s.plotter = {1021, 2};  // the 7475's inch, and two pens for three colours
    const FilePlot p = plot_file(svg(R"(<line x2="100" stroke="red"/><line x2="1" stroke="blue"/><line x2="1" stroke="lime"/>)"), s);
    ASSERT_EQ(p.refused, "");
    // 100 mm is 100 mm on the paper: 4019.7 units of 1021 to the inch.
    int widest = 0;
    for (const kora_request& q : p.requests.requests)
        if (q.code == KORA_DRAW) widest = std::max(widest, static_cast<int>(q.x));
    EXPECT_EQ(widest, 4020);
    EXPECT_EQ(pen_runs(p.requests), "pen 1 x2, pen 2 x1");
    EXPECT_EQ(p.report.back(), "pen 2: #0000ff");
    EXPECT_EQ(p.report[p.report.size() - 2], "pen 1: #ff0000, #00ff00");
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0], "3 colours for 2 pens: colours 3 and on start again at pen 1");
}

TEST(FilePlot, HpglStaysWhereItIsUnlessPlaced) {
    const std::string hpgl = "IN;SP2;PU1000,1000;PD2000,1000;";
    PlotSettings s;
    const FilePlot kept = plot_file(hpgl, s);
    ASSERT_EQ(kept.refused, "");
    EXPECT_EQ(kept.drawing.strokes[0].points[0], (Point{1000, 1000}));
    EXPECT_EQ(kept.report.size(), 1u);  // the strokes, for --extents

    s.placed = true;
    s.placement.paper = paper_size("A4");
    s.placement.crop = true;
    const FilePlot placed = plot_file(hpgl, s);
    ASSERT_EQ(placed.refused, "");
    // The strokes' extent at the paper's lower-left margin, 10 mm at 40 units a millimetre.
    EXPECT_EQ(placed.drawing.strokes[0].points[0], (Point{400, 400}));
    EXPECT_EQ(placed.report[0], "drawing: 25.0 x 0.0 mm (its strokes)");
    EXPECT_EQ(placed.report[1], "on A4 landscape: 25.0 x 0.0 mm at 10.0, 10.0 mm");

    // Without --crop, the file's page runs from the origin: its own margin is kept.
    s.placement.crop = false;
    EXPECT_EQ(plot_file(hpgl, s).drawing.strokes[0].points[0], (Point{1400, 1400}));
}

TEST(FilePlot, RefusedDrawingsHaveNothingToSend) {
    PlotSettings s;
    s.kind = FileKind::kSvg;
    s.placement.paper = paper_size("A4");
    const FilePlot big = plot_file(svg(R"(<line x2="10" stroke="red"/>)", R"(width="500mm" height="10mm")"), s);
    EXPECT_EQ(big.refused.rfind("the drawing, 500.0 x 10.0 mm, does not fit A4 landscape", 0), 0u) << big.refused;
    EXPECT_TRUE(big.requests.requests.empty());
    const FilePlot bad = plot_file("<svg", s);
    EXPECT_EQ(bad.refused.rfind("not a well-formed XML file", 0), 0u) << bad.refused;
    EXPECT_TRUE(bad.requests.requests.empty());
}

}  // namespace
}  // namespace kora::drawing
