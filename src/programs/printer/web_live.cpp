// SPDX-License-Identifier: MIT
// The printer's state for its page: the live part streamed as server-sent events, the whole
// (with the jobs) on request, and the drawings of the job being plotted and of those waiting.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "app.h"
#include "estimate/estimate.h"
#include "page_changes.h"
#include "web_http.h"
#include "web_server.h"
#include "web_text.h"

namespace kora::printer {

namespace {

using Clock = std::chrono::steady_clock;

// At most this often an event: a few times a second is as fast as a page needs to redraw.
constexpr auto kEventGap = std::chrono::milliseconds(250);
// A comment this often keeps proxies from closing an idle stream and finds a page gone.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// How often a stream looks whether its page has gone while nothing changes.
constexpr auto kLook = std::chrono::seconds(1);
// The most waiting jobs' drawings DrawingCache holds, over all printers together.
constexpr size_t kDrawingsKept = 16;

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Flushes each time, or an event would sit in the HTTP buffer while the stream waits for the next
// change.
bool write_all(http_t* http, const std::string& text) {
    return httpWrite2(http, text.data(), text.size()) >= 0 && httpFlushWrite(http) >= 0;
}

// The page closed the connection: a read would find its end.
bool peer_gone(http_t* http) {
    char b;
    // Peeking leaves any byte in place for the HTTP layer, and MSG_DONTWAIT keeps the stream from
    // blocking. Zero means the peer closed; EAGAIN only means there is nothing to read now, so the
    // page is still there.
    const ssize_t n = ::recv(httpGetFd(http), &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

const char* job_state_text(ipp_jstate_t s) {
    // There is no default case: a value outside the listed states falls through to "unknown".
    switch (s) {
        case IPP_JSTATE_PENDING: return "pending";
        case IPP_JSTATE_HELD: return "held";
        case IPP_JSTATE_PROCESSING: return "processing";
        case IPP_JSTATE_STOPPED: return "stopped";
        case IPP_JSTATE_CANCELED: return "canceled";
        case IPP_JSTATE_ABORTED: return "aborted";
        case IPP_JSTATE_COMPLETED: return "completed";
    }
    return "unknown";
}

// Waiting jobs' drawings, made once: a PDF's goes through pstoedit.
struct DrawingCache {
    // Guards the map only. The plots are const and shared, so a handler can go on reading one
    // after it has been dropped from the map.
    std::mutex mutex;
    std::map<std::pair<int, int>, std::shared_ptr<const PreparedPlot>> plots;  // by printer and job
};

DrawingCache& drawings() {
    // Made on first use and never destroyed, so a client thread still running at exit does not
    // meet a dead mutex or map.
    static DrawingCache* const cache = new DrawingCache;
    return *cache;
}

// The estimate of the plot under way on each printer, made once per plot. A plot is known by
// its requests, held weakly: an ended plot's are gone and no other plot can be taken for it.
struct Plans {
    std::mutex mutex;
    std::vector<std::pair<std::weak_ptr<const std::vector<kora_request>>, std::shared_ptr<const estimate::Estimate>>> kept;
};

Plans& plans() {
    static Plans* const p = new Plans;
    return *p;
}

// Looks the plot up under the lock, but estimates outside it, so a long estimate does not hold up
// the other streams. Two threads that both miss each add an entry; later calls return the first,
// and both go once the plot has ended.
std::shared_ptr<const estimate::Estimate> plan_of(const std::shared_ptr<const std::vector<kora_request>>& plot, int model) {
    Plans& p = plans();
    {
        std::lock_guard lock(p.mutex);
        std::erase_if(p.kept, [](const auto& k) { return k.first.expired(); });
        for (const auto& [requests, e] : p.kept) {
            // Compares pointers, not contents: two plots with equal requests still get an estimate
            // each.
            if (requests.lock() == plot) return e;
        }
    }
    // estimate_plot is given the table index plus one: index 0 goes in as 1.
    auto e = std::make_shared<const estimate::Estimate>(estimate::estimate_plot(*plot, model + 1));
    std::lock_guard lock(p.mutex);
    p.kept.emplace_back(plot, e);
    return e;
}

// A set's elements stay where they are as others are added, so the pointers lasting_name hands out
// hold as long as nothing is erased. Nothing here erases.
struct LastingNames {
    std::mutex mutex;
    std::set<std::string> names;
};

LastingNames& lasting_names() {
    static LastingNames* const names = new LastingNames;
    return *names;
}

}  // namespace

const char* lasting_name(const std::string& name) {
    LastingNames& n = lasting_names();
    std::lock_guard lock(n.mutex);
    // The same text given twice yields the same pointer, so repeated names take no more room.
    return n.names.insert(name).first->c_str();
}

std::string job_name(pappl_job_t* job) {
    if (const char* name = ippGetString(papplJobGetAttribute(job, "job-name"), 0, nullptr)) return name;
    // Only a pointer known to be ours is read: others may be gone.
    const char* name = papplJobGetName(job);
    LastingNames& n = lasting_names();
    std::lock_guard lock(n.mutex);
    for (const std::string& kept : n.names) {
        // Compares addresses, not text, so `name` is never read through. A pointer that matches
        // none falls to the job's number, as in "job 7".
        if (kept.c_str() == name) return kept;
    }
    return "job " + std::to_string(papplJobGetID(job));
}

LiveView live_view(int printer_id) {
    LiveView v;
    // Loaded before the rest is gathered, so the count in the view is never newer than the state
    // beside it.
    v.events = web().events.load();
    const std::shared_ptr<PlotterUnit> unit = existing_unit(printer_id);
    if (unit == nullptr) return v;
    const PlotProgress p = unit->progress();
    // With no requests there is no total and nothing to estimate from, so the job is then left out
    // of the view.
    if (p.job_id != 0 && p.requests != nullptr) {
        LiveJob j;
        j.id = p.job_id;
        j.copy = p.copy;
        j.copies = p.copies;
        j.done = p.done;
        j.total = p.requests->size();
        const Clock::time_point now = Clock::now();
        j.elapsed = seconds_between(p.started, now);
        const std::shared_ptr<const estimate::Estimate> e = plan_of(p.requests, unit->model);
        // Elapsed time runs from the plot's start, but the time left is judged from the first
        // request served. Until one is done, `first_served` is not used and 0 is passed.
        j.left = estimate::time_left(j.done, j.total, j.done > 0 ? seconds_between(p.first_served, now) : 0,
                                     e ? e->after : std::vector<double>{}, e ? e->seconds : 0);
        v.job = j;
        // Milliseconds of the steady clock: good for telling one change from another, not a time
        // of day.
        v.changed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.changed.time_since_epoch()).count();
    }
    // Kept apart from the running job, so a view can carry both the last ended plot and the one
    // now under way.
    if (const EndedPlot e = unit->ended(); e.job_id != 0) {
        LiveJob j;
        j.id = e.job_id;
        j.done = e.done;
        j.total = e.total;
        v.ended = j;
    }
    const JobConsole::View c = unit->console.view();
    // A prompt is passed on only while the console waits for its answer.
    if (c.waiting) v.prompt = c.prompt;
    return v;
}

// Holds its client thread for as long as the page stays open. Each round builds the view, sends it
// if its JSON differs from the last sent, and sleeps until a change or a deadline. The loop ends
// only when a write fails or the page is gone, so the result is false in every case.
bool serve_live(pappl_client_t* client, pappl_printer_t* printer) {
    const int id = papplPrinterGetID(printer);
    // Nothing past this point touches PAPPL's objects but the client's own connection.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/event-stream", 0, 0)) return false;
    http_t* http = papplClientGetHTTP(client);
    // Tells the browser to wait 2000 ms before it connects again after a break.
    if (!write_all(http, "retry: 2000\n\n")) return false;
    // Empty at first, so the current state goes out at once, without waiting for a change.
    std::string last;
    Clock::time_point last_write = Clock::now(), last_event{};
    for (;;) {
        // Taken before the view is built: a change that lands during the building then counts as
        // newer than `seen`, and the wait below can notice it. Taken afterwards, that change could
        // be missed.
        const uint64_t seen = page_changes().count();
        const std::string json = live_json(live_view(id));
        Clock::time_point now = Clock::now();
        if (json != last) {
            if (!write_all(http, "event: live\ndata: " + json + "\n\n")) return false;
            last = json;
            last_write = last_event = now;
        } else if (now - last_write >= kKeepAlive) {
            if (!write_all(http, ": still here\n\n")) return false;
            last_write = now;
        }
        // Changes within the gap merge into one event: after an event at 0 ms, changes at 50, 120
        // and 200 ms are all shown by the one sent at about 250 ms.
        if (now < last_event + kEventGap) std::this_thread::sleep_until(last_event + kEventGap);
        // Wakes at the latest after one second to look for a closed page, or sooner when the
        // keep-alive falls due.
        page_changes().wait(seen, std::min(Clock::now() + kLook, last_write + kKeepAlive));
        if (peer_gone(http)) return false;
    }
}

bool serve_state(pappl_client_t* client, pappl_printer_t* printer) {
    PrinterView v;
    v.name = papplPrinterGetName(printer);
    switch (papplPrinterGetState(printer)) {
        case IPP_PSTATE_IDLE: v.state = "idle"; break;
        case IPP_PSTATE_PROCESSING: v.state = "processing"; break;
        case IPP_PSTATE_STOPPED: v.state = "stopped"; break;
    }
    v.accepting = papplPrinterIsAcceptingJobs(printer);
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    // Adds a size once, skipping null and empty names. The label is PAPPL's translation if there
    // is one; getting the key itself back means there is none. Then the size's PPD name serves,
    // and last the raw name: "iso_a4_210x297mm" without a translation becomes "A4".
    auto add_media = [&](const char* name) {
        if (name == nullptr || name[0] == '\0') return;
        for (const MediaChoice& m : v.media) {
            if (m.name == name) return;
        }
        const std::string key = std::string("media.") + name;
        const char* label = papplClientGetLocString(client, key.c_str());
        if (label == nullptr || key == label) {
            const pwg_media_t* pwg = pwgMediaForPWG(name);
            label = pwg != nullptr && pwg->ppd != nullptr ? pwg->ppd : name;
        }
        v.media.push_back(MediaChoice{name, label, sheet_of_media(name)});
    };
    // The default goes first and so leads the list; when the loop meets it again it is skipped.
    add_media(data.media_default.size_name);
    for (int i = 0; i < data.num_media; ++i) add_media(data.media[i]);
    // The callback is a plain C function pointer and can capture nothing, so the job list travels
    // as its data argument. It starts at job 1, and 0 sets no limit.
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            auto* jobs = static_cast<std::vector<QueuedJob>*>(data);
            const char* user = papplJobGetUsername(job);
            jobs->push_back(QueuedJob{papplJobGetID(job), job_name(job), user != nullptr ? user : "",
                                      job_state_text(papplJobGetState(job))});
        },
        &v.jobs, 1, 0);
    std::sort(v.jobs.begin(), v.jobs.end(), [](const QueuedJob& a, const QueuedJob& b) { return a.id < b.id; });
    v.live = live_view(papplPrinterGetID(printer));
    return respond_json(client, HTTP_STATUS_OK, state_json(v));
}

bool serve_drawing(pappl_client_t* client, pappl_printer_t* printer) {
    const Form query = query_of(client);
    const auto it = query.find("job");
    // A missing or non-numeric "job" gives 0, which is answered as no such job.
    const int job_id = it == query.end() ? 0 : std::atoi(it->second.c_str());
    const int model = printer_model(printer);
    pappl_job_t* job = job_id > 0 ? papplPrinterFindJob(printer, job_id) : nullptr;
    if (job == nullptr || model < 0) return respond_error(client, HTTP_STATUS_NOT_FOUND, "No such job.");
    const std::string name = job_name(job);

    // The job being plotted is drawn from the requests its plotter is serving, not prepared again
    // from its file.
    if (const std::shared_ptr<PlotterUnit> unit = existing_unit(printer)) {
        const PlotProgress p = unit->progress();
        if (p.job_id == job_id && p.requests != nullptr) {
            PreparedPlot live;
            live.sheet = p.sheet;
            live.longplot_scale = p.longplot_scale;
            DrawingView d = drawing_view(live, model);
            // drawing_view pointed this at the empty list in `live`. The real requests belong to
            // `p`, which must stay in scope until drawing_json has run.
            d.requests = p.requests.get();
            d.job_id = job_id;
            d.name = name;
            return respond_json(client, HTTP_STATUS_OK, drawing_json(d));
        }
    }
    const ipp_jstate_t state = papplJobGetState(job);
    if (state != IPP_JSTATE_PENDING && state != IPP_JSTATE_HELD && state != IPP_JSTATE_PROCESSING)
        return respond_error(client, HTTP_STATUS_NOT_FOUND, "The job has ended.");

    const std::pair<int, int> key{papplPrinterGetID(printer), job_id};
    DrawingCache& cache = drawings();
    std::shared_ptr<const PreparedPlot> plot;
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.plots.find(key); found != cache.plots.end()) plot = found->second;
    }
    if (plot == nullptr) {
        const char* file = papplJobGetFilename(job);
        if (file == nullptr) return respond_error(client, HTTP_STATUS_NOT_FOUND, "The job has no file yet.");
        const std::string path = file;
        pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
        const PlotChoices choices = job_choices(job, options);
        const JobLimits limits = job_limits(printer, options);
        papplJobDeletePrintOptions(options);
        // Prepared with the cache unlocked, as this can be slow and would block the drawings of
        // other jobs. If two requests prepare the same job, the later result replaces the earlier
        // one, and each answers from its own.
        auto made = std::make_shared<PreparedPlot>(prepare_plot(path, limits, choices, reach_of_model(model)));
        plot = made;
        std::lock_guard lock(cache.mutex);
        while (cache.plots.size() >= kDrawingsKept) cache.plots.erase(cache.plots.begin());  // the oldest job's
        cache.plots[key] = plot;
    }
    // A failed preparation is cached too, so asking again gives the same error without repeating
    // the work.
    if (!plot->error.empty()) return respond_error(client, HTTP_STATUS_BAD_REQUEST, plot->error);
    // The view points into `plot`; holding the shared pointer here keeps it valid even if the
    // cache drops the entry meanwhile.
    DrawingView d = drawing_view(*plot, model);
    d.job_id = job_id;
    d.name = name;
    return respond_json(client, HTTP_STATUS_OK, drawing_json(d));
}

}  // namespace kora::printer
