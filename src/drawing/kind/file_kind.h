// SPDX-License-Identifier: MIT
// What a file to be plotted is, told by its content alone: HP-GL (PCL-wrapped HP-GL/2 too), an
// SVG drawing, a PDF or PostScript document, binary data, or other text. Programs use it to
// pick a reader and to refuse, before anything is sent, what would plot as garbage.
#pragma once
#include <cstddef>
#include <string_view>

namespace kora::drawing {

enum class FileKind { kHpgl, kSvg, kPdf, kPostScript, kBinary, kNotHpgl };

// In this order: a PDF or PostScript signature at the start; NUL bytes in the first 4 KB
// (binary); an SVG root element near the start; else HP-GL when at least half of the bytes read
// as HP-GL instructions (labels, encoded polylines, device-control and PCL escapes, PJL lines
// and blanks between instructions included). An empty file is HP-GL: it plots nothing.
FileKind file_kind(std::string_view bytes);

// The bytes of `bytes` that read as HP-GL, as file_kind counts them.
size_t hpgl_bytes(std::string_view bytes);

// "HP-GL", "an SVG drawing", "a PDF document", "PostScript", "binary data",
// "not HP-GL (less than half of it reads as HP-GL instructions)".
const char* file_kind_text(FileKind kind);

}  // namespace kora::drawing
