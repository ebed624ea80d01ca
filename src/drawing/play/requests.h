// SPDX-License-Identifier: MIT
// A Drawing as one plot of requests: begin, the pens, speeds, line types, moves and draws of
// its strokes in their order, end. What requests cannot carry is named, once per kind.
#pragma once
#include <string>
#include <vector>

#include "drawing/strokes/drawing.h"
#include "kora/host.h"

namespace kora::drawing {

struct Requests {
    std::vector<kora_request> requests;  // begin first, end last
    // The drawing's own names, then what the requests could not carry, each "not played: ...".
    std::vector<std::string> not_played;
};

Requests play(const Drawing& drawing);

}  // namespace kora::drawing
