// SPDX-License-Identifier: MIT
// A drawing file (SVG or HP-GL) made ready to play: read, placed, its pens chosen, and what the
// user should know said on standard error before anything is sent.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "kora/host.h"

namespace kora::host {

// kServed with `requests` to play; else the exit code, nothing to send (--extents included:
// kServed and no requests once the extents are printed).
int drawing_requests(const Options& o, drawing::FileKind kind, const std::string& name, std::string_view text,
                     std::vector<kora_request>& requests);

}  // namespace kora::host
