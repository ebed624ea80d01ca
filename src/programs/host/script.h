// SPDX-License-Identifier: MIT
// Request scripts of kora-host: one request a line, checked whole before anything is sent.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kora/host.h"

namespace kora::host {

struct ScriptRequest {
    kora_request request;
    int line;  // where it came from, for messages
};

struct ScriptError {
    int line = 0;
    std::string what;
};

// Numbers are decimal or 0x hexadecimal, -32768 to 65535, taken as 16-bit words.
bool parse_word(std::string_view text, uint16_t& word);

// Request words in any case. False when a line is bad: `errors` then names every bad line, in
// order, and `out` is empty, so that nothing of a faulty script is sent.
bool parse_script(std::string_view text, std::vector<ScriptRequest>& out,
                  std::vector<ScriptError>& errors);

}  // namespace kora::host
