// SPDX-License-Identifier: MIT
// What a printer's web page shows, as plain records, and their JSON: the printer's state with
// the job being plotted, its prompt and the queue (sent to watching pages at each change), and
// a drawing with its paper (a job's, or an upload's preview).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kora/host.h"
#include "placement.h"

namespace kora::printer {

struct QueuedJob {
    int id = 0;
    std::string name, user;
    std::string state;  // pending, held, processing
};

// The job being plotted, request by request.
struct LiveJob {
    int id = 0;
    int copy = 0, copies = 0;
    size_t done = 0, total = 0;  // requests of this copy
    double elapsed = 0;          // seconds since this copy began
    double left = NAN;           // seconds; not a number while unknown
};

// What changes while a plot goes on: sent to watching pages at each change.
struct LiveView {
    uint64_t events = 0;                // PAPPL's events so far: the jobs are worth a new look
    std::optional<LiveJob> job;
    std::optional<LiveJob> ended;       // the last plot that ended: how far it went
    std::optional<std::string> prompt;  // the driver's words while its prompt waits
    int64_t changed_ms = 0;             // wall clock of the last request served
};

struct MediaChoice {
    std::string name;   // PWG
    std::string label;  // "A4"
    Sheet sheet;
};

struct PrinterView {
    std::string name;
    std::string state;  // idle, processing, stopped
    bool accepting = true;
    std::vector<MediaChoice> media;  // what the printer takes; the default first
    std::vector<QueuedJob> jobs;  // the active jobs, oldest first
    LiveView live;
};

std::string live_json(const LiveView& v);
std::string state_json(const PrinterView& v);

struct DrawingView {
    int job_id = 0;         // the job's drawing, or
    std::string upload;     // an upload's preview
    std::string name;
    Sheet sheet;
    double units_per_mm = 40;  // the model's plotter units
    int scale = 1;             // a LongPlot's host unit in plotter units
    const std::vector<kora_request>* requests = nullptr;
    std::vector<std::string> notes;   // what the plot leaves out ("not played: ...")
    std::vector<std::string> report;  // the drawing's size and place on the sheet, which pen draws what
    bool estimated = false;
    size_t strokes = 0;
    double pen_down_mm = 0, pen_up_mm = 0, seconds = 0;
};

// The requests as flat triples of code, x, y with x and y as the signed words they carry.
std::string drawing_json(const DrawingView& d);

// {"error": text}
std::string error_json(const std::string& text);

}  // namespace kora::printer
