// SPDX-License-Identifier: MIT
#include "plot_prepare.h"

#include <cstdlib>

#include "core/models.h"

namespace kora::printer {

PreparedPlot prepare_plot(const std::string& path, const JobLimits& limits, const PlotChoices& choices,
                          const PlotterReach& reach) {
    PreparedPlot p;
    JobLimits job_limits = limits;
    job_limits.max_pen = reach.max_pen;
    JobDrawing jd = read_job_file(path, job_limits);
    if (!jd.error.empty()) {
        p.error = jd.error;
        p.document_error = true;
        return p;
    }
    p.raster_left_out = jd.raster_left_out;
    p.sheet = sheet_of_media(choices.media);
    if (choices.fit) fit_to_sheet(jd.drawing, p.sheet, reach.area_x, reach.area_y);
    if ((reach.model_flags & CAP_LONG_AXIS) != 0) {
        p.answers = longplot_answers(jd.drawing, p.sheet, p.error);
        if (!p.error.empty()) return p;
        if (p.answers.size() == 2) {
            p.longplot_scale = longplot_scale(std::atoi(p.answers[1].c_str()));
            to_longplot_units(jd.drawing, p.longplot_scale);
        }
    }
    p.plot = drawing::play(jd.drawing);
    return p;
}

}  // namespace kora::printer
