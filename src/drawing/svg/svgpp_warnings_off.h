// SPDX-License-Identifier: MIT
// SVG++ and the Boost libraries it stands on are not warning-free at our levels: included before
// their headers (and the parsers' macros that expand their code here), svgpp_warnings_on.h after.
// No include guard: each inclusion opens one more scope of its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#ifndef __clang__  // a GCC warning clang does not know
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
