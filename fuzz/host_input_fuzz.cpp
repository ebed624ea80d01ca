// SPDX-License-Identifier: MIT
// What kora-host reads: the same bytes as a request script and as an HP-GL file.
//
// A script that parses is written again in the plainest form ("req AX BX CX DX") and must parse
// to the same words; an HP-GL file must play as exactly one plot, begin first and end last,
// whose requests survive the same round trip.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/play/hpgl_drawing.h"
#include "drawing/play/requests.h"
#include "fuzz_support.h"
#include "script.h"

namespace {

using kora::host::ScriptError;
using kora::host::ScriptRequest;

std::string as_req_lines(const std::vector<ScriptRequest>& reqs) {
    std::string text;
    char line[64];
    for (const ScriptRequest& r : reqs) {
        // Hexadecimal and signed decimal alternate, so that both number forms are read back.
        if (r.line % 2 == 0) {
            std::snprintf(line, sizeof line, "req 0x%x 0X%X %d %u\n", r.request.code, r.request.x,
                          static_cast<int16_t>(r.request.y), r.request.spare);
        } else {
            std::snprintf(line, sizeof line, "  req\t%u %u 0x%04x %d # again\n", r.request.code,
                          r.request.x, r.request.y, static_cast<int16_t>(r.request.spare));
        }
        text += line;
    }
    return text;
}

bool same_words(const std::vector<ScriptRequest>& a, const std::vector<ScriptRequest>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& p = a[i].request;
        const auto& q = b[i].request;
        if (p.code != q.code || p.x != q.x || p.y != q.y || p.spare != q.spare) return false;
    }
    return true;
}

void check_round_trip(const std::vector<ScriptRequest>& reqs) {
    std::vector<ScriptRequest> again;
    std::vector<ScriptError> errors;
    KORA_CHECK(kora::host::parse_script(as_req_lines(reqs), again, errors), "req lines of a parsed script rejected");
    KORA_CHECK(same_words(reqs, again), "req lines read back as other words");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;

    std::vector<ScriptRequest> reqs;
    std::vector<ScriptError> errors;
    if (kora::host::parse_script(text, reqs, errors)) {
        int last = 0;
        for (const ScriptRequest& r : reqs) {
            KORA_CHECK(r.line > last && r.line <= lines, "request named with a line out of order");
            last = r.line;
        }
        check_round_trip(reqs);
    } else {
        KORA_CHECK(!errors.empty() && reqs.empty(), "a faulty script kept requests to send");
        int last = 0;
        for (const ScriptError& error : errors) {
            KORA_CHECK(error.line > last && error.line <= lines, "errors name lines out of order");
            KORA_CHECK(!error.what.empty(), "error without a message");
            last = error.line;
        }
    }

    uint16_t word = 0;
    if (kora::host::parse_word(text, word)) {
        char back[16];
        std::snprintf(back, sizeof back, "0x%x", word);
        uint16_t again = static_cast<uint16_t>(word + 1);
        KORA_CHECK(kora::host::parse_word(back, again) && again == word, "a word not read back from hex");
    }

    const kora::drawing::Requests played = kora::drawing::play(kora::drawing::read_hpgl(text));
    std::vector<ScriptRequest> plot;
    for (const kora_request& r : played.requests) plot.push_back({r, static_cast<int>(plot.size()) + 1});
    // What would go to the driver: the script's words (or its errors), then the HP-GL file's.
    std::string shown = errors.empty() ? as_req_lines(reqs) : "";
    for (const ScriptError& e : errors) shown += "error " + std::to_string(e.line) + " " + e.what + "\n";
    kora::fuzz::show(shown, as_req_lines(plot), {});
    KORA_CHECK(plot.size() >= 2, "an HP-GL file played as less than one plot");
    KORA_CHECK(plot.front().request.code == 1, "the plot does not begin with begin plot");
    KORA_CHECK(plot.back().request.code == 2, "the plot does not end with end plot");
    for (size_t i = 0; i < plot.size(); ++i) {
        const uint16_t code = plot[i].request.code;
        KORA_CHECK(code >= 1 && code <= 9, "a played request outside the request codes");
        if (i > 0 && i + 1 < plot.size()) {
            KORA_CHECK(code != 1 && code != 2 && code != 9, "a second plot inside the file's plot");
        }
    }
    const std::set<std::string> kinds(played.not_played.begin(), played.not_played.end());
    KORA_CHECK(kinds.size() == played.not_played.size(), "an unplayable kind named twice");
    check_round_trip(plot);
    return 0;
}
