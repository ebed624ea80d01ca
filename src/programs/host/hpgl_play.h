// SPDX-License-Identifier: MIT
// An HP-GL file as one plot of requests: begin, the moves, draws, pens, speeds and line types
// that the interpreter makes of it, end. What requests cannot carry is named, once per kind.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "script.h"

namespace kora::host {

struct HpglPlay {
    // `line` of each request is its place in the plot, 1 for the begin.
    std::vector<ScriptRequest> requests;
    std::vector<std::string> unplayable;  // one text per kind, in order of first appearance
};

HpglPlay play_hpgl(std::string_view text);

}  // namespace kora::host
