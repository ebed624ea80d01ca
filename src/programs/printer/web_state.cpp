// SPDX-License-Identifier: MIT
#include "web_state.h"

#include "web_text.h"

namespace kora::printer {

namespace {

// Turns the records behind a printer's page into JSON text, appending pieces in a fixed key order.
// Small helpers write the shared parts, and state_json embeds the text of live_json, so a page
// reads the running plot in one shape whether it comes alone or within the full state. Strings
// from the records go through json_quote and fractional numbers through json_number. Nothing is
// kept between calls: a record goes in by reference and a new string comes out.
std::string sheet_json(const Sheet& s) {
    return "{\"width_mm\":" + json_number(s.width_mm) + ",\"height_mm\":" + json_number(s.height_mm) +
           ",\"margin_mm\":" + json_number(s.margin_mm) + ",\"roll\":" + (s.roll ? "true" : "false") + "}";
}

std::string strings_json(const std::vector<std::string>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        out += json_quote(list[i]);
    }
    return out + "]";
}

// An absent job is written as null rather than left out, so the key stays in place. An unknown
// `left` is NAN, which json_number also turns into null.
std::string job_json(const std::optional<LiveJob>& job) {
    if (!job) return "null";
    const LiveJob& j = *job;
    return "{\"id\":" + std::to_string(j.id) + ",\"copy\":" + std::to_string(j.copy) +
           ",\"copies\":" + std::to_string(j.copies) + ",\"done\":" + std::to_string(j.done) +
           ",\"total\":" + std::to_string(j.total) + ",\"elapsed\":" + json_number(j.elapsed, 1) +
           ",\"left\":" + json_number(j.left, 1) + "}";
}

}  // namespace

std::string live_json(const LiveView& v) {
    std::string out = "{\"events\":" + std::to_string(v.events) + ",\"job\":" + job_json(v.job) +
                      ",\"ended\":" + job_json(v.ended);
    // The fallback is a std::string so that both arms of the conditional have one type. A waiting
    // prompt with empty text is still a string here, distinct from null.
    out += ",\"prompt\":" + (v.prompt ? json_quote(*v.prompt) : std::string("null")) +
           ",\"changed\":" + std::to_string(v.changed_ms) + "}";
    return out;
}

std::string state_json(const PrinterView& v) {
    std::string out = "{\"printer\":" + json_quote(v.name) + ",\"state\":" + json_quote(v.state) +
                      ",\"accepting\":" + (v.accepting ? "true" : "false") + ",\"media\":[";
    for (size_t i = 0; i < v.media.size(); ++i) {
        const MediaChoice& m = v.media[i];
        if (i > 0) out += ',';
        out += "{\"name\":";
        out += json_quote(m.name) + ",\"label\":" + json_quote(m.label) + ",\"sheet\":" + sheet_json(m.sheet) + "}";
    }
    out += "],\"jobs\":[";
    for (size_t i = 0; i < v.jobs.size(); ++i) {
        const QueuedJob& q = v.jobs[i];
        if (i > 0) out += ',';
        out += "{\"id\":";
        out += std::to_string(q.id) + ",\"name\":" + json_quote(q.name) + ",\"user\":" + json_quote(q.user) +
               ",\"state\":" + json_quote(q.state) + "}";
    }
    out += "],\"live\":" + live_json(v.live) + "}";
    return out;
}

std::string drawing_json(const DrawingView& d) {
    std::string out = "{";
    // Each optional key brings its own trailing comma, which is sound because "name" follows in
    // any case. A job id of 0 and an empty upload mean "not this kind of drawing".
    if (d.job_id != 0) out += "\"job\":" + std::to_string(d.job_id) + ",";
    if (!d.upload.empty()) out += "\"upload\":" + json_quote(d.upload) + ",";
    out += "\"name\":" + json_quote(d.name) + ",\"sheet\":" + sheet_json(d.sheet) +
           ",\"units_per_mm\":" + json_number(d.units_per_mm, 4) + ",\"scale\":" + std::to_string(d.scale) +
           ",\"notes\":" + strings_json(d.notes) + ",\"report\":" + strings_json(d.report);
    if (d.estimated) {
        out += ",\"estimate\":{\"strokes\":" + std::to_string(d.strokes) + ",\"pen_down_mm\":" + json_number(d.pen_down_mm, 1) +
               ",\"pen_up_mm\":" + json_number(d.pen_up_mm, 1) + ",\"seconds\":" + json_number(d.seconds, 1) + "}";
    }
    out += ",\"requests\":[";
    // A null pointer and an empty vector both give "requests":[].
    if (d.requests != nullptr) {
        bool first = true;
        for (const kora_request& r : *d.requests) {
            if (!first) out += ',';
            first = false;
            out += std::to_string(r.code);
            out += ',';
            // The cast reads the low 16 bits as signed: 65526 is written as -10.
            out += std::to_string(static_cast<int16_t>(r.x));
            out += ',';
            out += std::to_string(static_cast<int16_t>(r.y));
        }
    }
    out += "]}";
    return out;
}

std::string error_json(const std::string& text) { return "{\"error\":" + json_quote(text) + "}"; }

}  // namespace kora::printer
