// SPDX-License-Identifier: MIT
// Ends the scope svgpp_warnings_off.h opened.
#pragma GCC diagnostic pop
