// SPDX-License-Identifier: MIT
// kora-host: plays a request script, or an HP-GL file or SVG drawing as one plot, to the resident
// driver; estimates a drawing's plot without sending it; names the driver at a vector or unloads it.
//
// Exit 0: every request served; 1: no driver answers, or the connection broke, or a reply was
// not the request's own words; 2: bad arguments or a bad script (nothing sent then). Ended by
// SIGINT, SIGTERM or SIGHUP, once the plot is aborted, as that signal ends it (130, 143, 129).
// --status: 0 a driver is there, 1 none. --unload: 0 unloaded, 1 none, 2 it did not end.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_control.h"
#include "drawing/kind/file_kind.h"
#include "drawing/motion/mechanics.h"
#include "drawing_file.h"
#include "estimate/estimate.h"
#include "job_signals.h"
#include "kora/host.h"
#include "options.h"
#include "plot_state.h"
#include "progress.h"
#include "prompt_time.h"
#include "script.h"

namespace {

using kora::host::kBadInput;
using kora::host::kNoDriver;
using kora::host::kServed;

constexpr int kUnloadWaitMs = 5000;

// The estimate in words, one figure a line.
std::string estimate_text(const kora::estimate::Estimate& e) {
    using kora::host::clock_text;
    char text[512];
    std::snprintf(text, sizeof text,
                  "strokes        %zu\n"
                  "pen down       %.2f m\n"
                  "pen up         %.2f m\n"
                  "pen changes    %zu\n"
                  "bytes          %zu (%s at 9600 baud)\n"
                  "time on paper  %s (%.1f s)\n",
                  e.strokes, e.pen_down_mm / 1000, e.pen_up_mm / 1000, e.pen_changes, e.bytes,
                  clock_text(e.line_seconds).c_str(), clock_text(e.seconds).c_str(), e.seconds);
    return text;
}

bool read_all(const std::string& name, std::string& text) {
    std::ostringstream s;
    if (name == "-") {
        s << std::cin.rdbuf();
        text = s.str();
        return !std::cin.bad();
    }
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    s << f.rdbuf();
    text = s.str();
    return !f.bad();
}

// The driver's word on the plot that an end request just ended, kept beside its socket: empty
// when it kept none (a driver of before), else "whole", "aborted" or "given up: <why>".
std::string plot_outcome(const std::string& socket) {
    std::ifstream f(socket + ".status");
    std::string line;
    std::getline(f, line);
    return line;
}

std::string words(const kora_request& r) {
    char text[24];
    std::snprintf(text, sizeof text, "%04x %04x %04x %04x", r.code, r.x, r.y, r.spare);
    return text;
}

const char* signal_text(int sig) {
    return sig == SIGINT ? "interrupted" : sig == SIGHUP ? "hung up" : "terminated";
}

int play(unsigned vector, const std::vector<kora::host::ScriptRequest>& requests, bool print,
         const char* where, bool quiet, int model) {
    std::string path;
    int c = kora::host::connect_driver(vector, path);
    if (c < 0) return kNoDriver;
    int result = kServed;
    const bool shown = !quiet && isatty(STDERR_FILENO);
    kora::host::Progress progress(stderr, requests.size(), shown);
    if (shown) {
        // The time left follows what is still to be drawn, as the plotter model would take it.
        std::vector<kora_request> words;
        words.reserve(requests.size());
        for (const auto& r : requests) words.push_back(r.request);
        const kora::estimate::Estimate e = kora::estimate::estimate_plot(words, model);
        progress.plan(e.after, e.seconds);
    }
    kora::host::catch_job_signals(shown);
    kora::host::PromptTime prompts(STDERR_FILENO, shown);
    kora::host::PlotState plot;
    bool aborted = false;  // by a signal
    int at = 0;            // the line or request reached
    size_t done = 0;
    for (const auto& r : requests) {
        at = r.line;
        kora_request reply{};
        int rc = kora::host::take_pause() ? kora::host::pause_plot(c, plot) : 0;
        if (rc == 0) {
            plot.sending(r.request);
            prompts.sent();
            rc = kora_call(c, &r.request, &reply);
            progress.leave_out(prompts.answered() + kora::host::take_stopped_time());
        }
        if (rc == -ECANCELED) {
            aborted = reply.code == KORA_ABORT_PLOT;
            break;
        }
        if (rc != 0) {
            progress.finish();  // the message on a line of its own
            std::fprintf(stderr, "kora-host: the connection to the driver broke at %s %d: %s\n",
                         where, r.line, std::strerror(-rc));
            result = kNoDriver;
            break;
        }
        plot.served(r.request);
        if (print) std::printf("%s\n", words(reply).c_str());
        if (reply.code != r.request.code || reply.x != r.request.x || reply.y != r.request.y ||
            reply.spare != r.request.spare) {
            progress.finish();
            std::fprintf(stderr, "kora-host: the reply to %s %d was %s, not the request's own %s\n",
                         where, r.line, words(reply).c_str(), words(r.request).c_str());
            result = kNoDriver;
            break;
        }
        if (r.request.code == KORA_END_PLOT) {
            const std::string outcome = plot_outcome(path);
            if (outcome.rfind("given up", 0) == 0) {
                progress.finish();
                std::fprintf(stderr, "kora-host: the driver gave the plot up (%s)\n", outcome.c_str() + 10);
                if (result == kServed) result = kora::host::kNotPlotted;
            }
        }
        progress.step(++done);
    }
    if (const int sig = kora::host::end_signal()) {
        // Asked after the last request was served, with a plot the script left open.
        if (!aborted && result == kServed && plot.open) {
            const kora_request abort{KORA_ABORT_PLOT, 0, 0, 0};
            kora_request reply{};
            aborted = kora_call(c, &abort, &reply) == -ECANCELED;
        }
        progress.finish();
        std::fprintf(stderr, "kora-host: %s at %s %d: %s\n", signal_text(sig), where, at,
                     aborted ? "the plot was aborted" : "no plot was left open");
    }
    progress.finish();
    kora_close(c);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kora-host: can't write the replies: %s\n", std::strerror(errno));
        if (result == kServed) result = kNoDriver;
    }
    return result;
}

// A play that a signal ended ends the process by that signal, its helper thread joined first.
int ended(int result) {
    if (const int sig = kora::host::end_signal()) kora::host::end_by(sig);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    using kora::host::Options;
    const kora::host::ParsedOptions parsed = kora::host::parse_options({argv + 1, argv + argc});
    if (!parsed.options) {
        std::fprintf(stderr, "kora-host: %s\n", parsed.error.c_str());
        if (parsed.show_usage) std::fputs(kora::host::kUsage, stderr);
        return kBadInput;
    }
    const Options& o = *parsed.options;
    switch (o.mode) {
        case Options::Mode::kHelp: std::fputs(kora::host::kUsage, stdout); return kServed;
        case Options::Mode::kVersion: std::printf("kora-host (kora) %s\n", KORA_VERSION); return kServed;
        case Options::Mode::kStatus: return kora::host::show_status(o.vector);
        case Options::Mode::kUnload: return kora::host::unload_driver(o.vector, kUnloadWaitMs);
        case Options::Mode::kScript:
        case Options::Mode::kHpgl:
        case Options::Mode::kSvg:
        case Options::Mode::kEstimate: break;
    }

    const std::string& name = o.input;
    std::string text;
    if (!read_all(name, text)) {
        std::fprintf(stderr, "kora-host: can't read %s: %s\n", name.c_str(), std::strerror(errno));
        return kBadInput;
    }

    std::vector<kora::host::ScriptRequest> requests;
    const kora::drawing::FileKind kind = kora::drawing::file_kind(text);
    // An SVG drawing is played (or estimated) as a drawing where a script may stand too.
    const bool svg = o.mode == Options::Mode::kSvg ||
                     ((o.mode == Options::Mode::kScript || o.mode == Options::Mode::kEstimate) &&
                      kind == kora::drawing::FileKind::kSvg);
    if ((o.mode == Options::Mode::kHpgl || o.mode == Options::Mode::kEstimate) && !svg &&
        kind != kora::drawing::FileKind::kHpgl && !o.force) {
        // Bytes that are not HP-GL would draw long strokes across the sheet with any pens.
        const char* what = kora::drawing::file_kind_text(kind);
        std::fprintf(stderr, "kora-host: %s is %s%s: %s\n", name.c_str(), what,
                     kind == kora::drawing::FileKind::kNotHpgl ? "" : ", not HP-GL",
                     o.mode == Options::Mode::kEstimate ? "nothing to estimate"
                                                        : "nothing was sent (--force plays it anyway)");
        return kora::host::kNotPlotted;
    }
    if (o.mode == Options::Mode::kHpgl || o.mode == Options::Mode::kEstimate || svg) {
        std::vector<kora_request> plot;
        const int rc = kora::host::drawing_requests(
            o, svg ? kora::drawing::FileKind::kSvg : kora::drawing::FileKind::kHpgl, name, text, plot);
        if (rc != kServed || o.drawing.extents) return rc;
        if (o.mode == Options::Mode::kEstimate) {
            // A file's order may be meant (a pen that must dry, a fill before its outline): HP-GL
            // keeps it unless told.
            const bool optimized = o.optimize.value_or(svg);
            const kora::estimate::Estimate e = kora::estimate::estimate_plot(plot, o.model);
            std::printf("%s on the %s (model %d)%s:\n%s", name.c_str(), kora::motion::mechanics_of(o.model).name,
                        o.model, optimized ? ", optimised" : "", estimate_text(e).c_str());
            return std::fflush(stdout) == 0 ? kServed : kNoDriver;
        }
        requests.reserve(plot.size());
        for (const kora_request& r : plot) requests.push_back({r, static_cast<int>(requests.size()) + 1});
        return ended(play(o.vector, requests, o.print, "request", o.quiet, o.model));
    }
    if (o.drawing.given) {
        std::fprintf(stderr, "kora-host: %s: drawing options are for SVG and HP-GL files, not request scripts\n",
                     name == "-" ? "stdin" : name.c_str());
        return kBadInput;
    }
    std::vector<kora::host::ScriptError> errors;
    if (!kora::host::parse_script(text, requests, errors)) {
        for (const kora::host::ScriptError& e : errors)
            std::fprintf(stderr, "kora-host: %s: line %d: %s\n", name == "-" ? "stdin" : name.c_str(),
                         e.line, e.what.c_str());
        return kBadInput;
    }
    return ended(play(o.vector, requests, o.print, "line", o.quiet, o.model));
}
