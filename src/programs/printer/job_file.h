// SPDX-License-Identifier: MIT
// A job's file as a drawing: its kind told by content (clients send HP-GL and SVG as
// application/octet-stream), PDF and PostScript through pstoedit's HP-GL output.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/kind/file_kind.h"
#include "drawing/strokes/drawing.h"
#include "drawing/svg/reader.h"

namespace kora::printer {

struct JobDrawing {
    drawing::FileKind kind = drawing::FileKind::kHpgl;
    drawing::Drawing drawing;       // HP-GL, PDF and PostScript: read as they stand
    std::string svg;                // an SVG file's text: it is read where it is placed
    std::string error;              // why the job cannot be plotted; empty when it can
    bool raster_left_out = false;   // the document holds images, which a pen does not draw
};

struct JobLimits {
    size_t max_bytes = 64u * 1024u * 1024u;
    int pstoedit_seconds = 300;
    int max_pen = 8;                // pens pstoedit may give colours
    std::string work_folder;        // where pstoedit's output goes (the printer's own folder)
    std::function<bool()> canceled; // looked at while pstoedit runs
    std::vector<drawing::svg::PenChoice> pen_map;  // the printer's colours on pens (SVG)
    std::string pen_map_error;                     // why the printer's pen map is not taken
};

JobDrawing read_job_file(const std::string& path, const JobLimits& limits);

// The MIME type a job of these first bytes is printed as: HP-GL, SVG, PDF, PostScript, or
// application/octet-stream for anything else (told to the job's owner when it is plotted).
const char* document_format(std::string_view head);

}  // namespace kora::printer
