// SPDX-License-Identifier: MIT
#include "app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/models.h"
#include "device_uri.h"
#include "drawing/svg/pen_choices.h"
#include "drawing/play/requests.h"
#include "drivers.h"
#include "job_file.h"
#include "plot_run.h"
#include "plotter_unit.h"
#include "retry_request.h"
#include "web_pages.h"

namespace kora::printer {

namespace {

// Runs kora's side of PAPPL: sets up the served system from the command line's options, plots jobs
// and answers retry requests. create_system fills the process-wide App with the spool folder, the
// size limit and the shutdown pipe, which the job code reads later, so it has to run first. Jobs
// come in through filter_job or print_file and meet in plot_job, which finds or makes the
// printer's PlotterUnit, has prepare_plot read the file into requests and calls run_plot once per
// copy. Hooks and console callbacks carry progress, prompts and cancellation between PAPPL and the
// plotter meanwhile. Choices made on the web page reach their job through a map keyed by the job's
// file.
constexpr size_t kDefaultMaxJobBytes = 64u * 1024u * 1024u;
// How often a job's progress text may change (see ProgressPace); the pages' progress is live.
constexpr std::chrono::milliseconds kProgressEvery{1000};

// The mutex guards the two maps. The folder, the limit and the pipe are read without it, so they
// must be set before jobs run.
struct App {
    std::string spool;
    size_t max_job_bytes = kDefaultMaxJobBytes;
    // Each PlotterUnit gets the read end; signal_shutdown writes to the other. -1 means the pipe
    // is not made yet.
    int shutdown_pipe[2] = {-1, -1};
    std::mutex mutex;
    // Shared, so that a caller of existing_unit keeps its plotter alive even when unit_for drops
    // the slot.
    std::map<int, std::shared_ptr<PlotterUnit>> units;  // by printer id
    // An entry goes when job_choices takes it, or when a later keep_page_job finds its file gone.
    std::map<std::string, PageJobChoices> page_jobs;     // by the job's file
};

// Never destroyed: PAPPL's client threads, which the web pages run on, are not joined at exit.
App& app() {
    static App* const the_app = new App;
    return *the_app;
}

// A folder of the user's alone: made 0700, or taken when it is a real folder of this user's
// (its mode narrowed to 0700). False with `why` otherwise.
bool private_folder(const std::string& path, std::string& why) {
    // A folder that exists already is the usual case after the first run; the checks below decide
    // whether it is taken.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat s {};
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR and is refused.
    if (::lstat(path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) {
        why = path + ": not a folder";
        return false;
    }
    if (s.st_uid != ::geteuid()) {
        why = path + ": belongs to another user";
        return false;
    }
    // 077 picks the bits of group and others: 0755 leaves 055 and is narrowed, 0700 leaves 0 and
    // needs no chmod.
    if ((s.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// "64m", "500k", "1000000": bytes. 0 when the text is no size.
size_t parse_size(const char* text) {
    char* end = nullptr;
    // strtoull tells of an overflow through errno, which it does not clear on success.
    errno = 0;
    unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text) return 0;
    unsigned long long k = 1;
    // Stepping over the suffix lets the test below refuse whatever follows it: "64m" ends there,
    // "64mb" leaves a 'b' and gives 0.
    if (*end == 'k' || *end == 'K') k = 1024, ++end;
    else if (*end == 'm' || *end == 'M') k = 1024 * 1024, ++end;
    else if (*end == 'g' || *end == 'G') k = 1024ull * 1024 * 1024, ++end;
    // Dividing the limit of 2^40 bytes keeps the test itself from overflowing. With 'm' the
    // largest n is 1048576; one more gives 0. A plain "0" is refused too, as 0 is the failure
    // value.
    if (*end != '\0' || n == 0 || n > (1ull << 40) / k) return 0;
    return static_cast<size_t>(n * k);
}

// Finds the printer's plotter or makes it at its first job. The map owns the unit; null comes back
// with `why` set.
PlotterUnit* unit_for(pappl_printer_t* printer, std::string& why) {
    const int model = model_of_driver(papplPrinterGetDriverName(printer));
    if (model < 0) {
        why = "The printer's driver is not one of kora's.";
        return nullptr;
    }
    App& a = app();
    std::lock_guard lock(a.mutex);
    // This adds an empty slot for a new id. If the folder below fails, the slot stays null,
    // existing_unit reports no plotter and the next job tries again.
    auto& slot = a.units[papplPrinterGetID(printer)];
    if (slot && slot->model != model) slot.reset();  // a printer deleted and its id given again
    if (!slot) {
        // job_limits builds the same path for its work folder, so the two must change together.
        const std::string folder = a.spool + "/plotter-" + std::to_string(papplPrinterGetID(printer));
        if (!private_folder(folder, why)) return nullptr;
        slot = std::make_shared<PlotterUnit>(model, folder, a.shutdown_pipe[0]);
    }
    return slot.get();
}

// A setting of kora's own: the job's value, else the printer's default (PAPPL looks for the
// default among the job's attributes only).
std::string vendor_text(pappl_printer_t* printer, const pappl_pr_options_t* options, const char* name) {
    // Null options, the default in job_limits, lead straight to the printer's default.
    if (options != nullptr) {
        if (const char* v = cupsGetOption(name, options->num_vendor, options->vendor)) return v;
    }
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    const std::string def = std::string(name) + "-default";
    char value[1024] = "";
    // A missing attribute leaves the text empty, which vendor_int reads as 0.
    if (ipp_attribute_t* a = ippFindAttribute(attrs, def.c_str(), IPP_TAG_ZERO)) ippAttributeString(a, value, sizeof value);
    // PAPPL hands out a copy of the attributes that the caller has to free.
    ippDelete(attrs);
    return value;
}

// Text that is empty or no number gives 0 through atoi, and a negative number is raised to 0, so
// callers need no check of their own below zero.
int vendor_int(pappl_printer_t* printer, const pappl_pr_options_t* options, const char* name) {
    return std::max(0, std::atoi(vendor_text(printer, options, name).c_str()));
}

// Ends the serial waits of every plotter at once: the server is going away.
void signal_shutdown() {
    App& a = app();
    if (a.shutdown_pipe[1] >= 0) {
        char b = 1;
        // The result can be ignored: the pipe does not block, and if it is full it already holds
        // unread bytes that wake the waits. Repeated calls do no harm for the same reason.
        [[maybe_unused]] ssize_t n = ::write(a.shutdown_pipe[1], &b, 1);
    }
}

// `counted_by_pappl`: PAPPL counts one impression itself once a raw job's callback returns.
bool plot_job(pappl_job_t* job, pappl_pr_options_t* options, bool counted_by_pappl) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    std::string why;
    PlotterUnit* unit = unit_for(printer, why);
    if (unit == nullptr) {
        // The message is a printf format, and `why` may hold a '%' from a path or URI, so it goes
        // through "%s".
        papplJobSetMessage(job, "%s", why.c_str());
        return false;
    }
    // The URI is read anew for each job, so a changed device counts from the next plot on.
    const std::string port = port_of_uri(papplPrinterGetDeviceURI(printer), why);
    if (port.empty()) {
        papplJobSetMessage(job, "%s", why.c_str());
        return false;
    }
    unit->platform.set_device(port);
    DriverState& st = unit->state;
    // Asked from the reading, the console and the plot alike. Once the system stops running, it
    // also writes to the shutdown pipe, so waits on the other plotters end too, and the job counts
    // as canceled.
    auto canceled = [job, system] {
        if (papplSystemIsRunning(system)) return papplJobIsCanceled(job);
        signal_shutdown();
        return true;
    };

    papplJobSetMessage(job, "Reading the drawing.");
    JobLimits limits = job_limits(printer, options);
    limits.canceled = canceled;
    const PlotterReach reach{st.model_flags, double(st.area_x), double(st.area_y), st.max_pen, double(st.units_x)};
    int copies = 1;
    // `take` removes the page's entry, so this may run only once per job: a second call would fall
    // back to the options, which lack the page's choices.
    const PlotChoices choices = job_choices(job, options, &copies, true);
    PreparedPlot prepared = prepare_plot(papplJobGetFilename(job), limits, choices, reach);
    // Tested before the error, so that a job canceled during the reading is not reported as a
    // failed document.
    if (canceled()) return true;
    if (!prepared.error.empty()) {
        if (prepared.document_error) papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        papplJobSetMessage(job, "%s", prepared.error.c_str());
        return false;
    }
    const std::deque<std::string>& answers = prepared.answers;

    PromptPolicy policy;
    // The retry interval is in seconds and the give-up time in minutes; the driver's upper bounds
    // of 3600 and 10080 are thus one hour and seven days.
    policy.retry_every = std::chrono::seconds(vendor_int(printer, options, kRetryEvery));
    policy.give_up_after = std::chrono::minutes(vendor_int(printer, options, kGiveUpAfter));
    unit->console.job_canceled = canceled;
    // Empty words mean that the prompt has gone: both waiting reasons are cleared and the job says
    // it is retrying. Other words become the job's message and set one of the two reasons.
    unit->console.on_prompt = [job, printer, unit](const std::string& words) {
        constexpr pappl_preason_t kWaiting = PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER;
        if (words.empty()) {
            papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, kWaiting);
            papplJobSetMessage(job, "Retrying.");
            unit->prompt_changed();
            return;
        }
        papplPrinterSetReasons(printer, prompt_means_offline(words) ? PAPPL_PREASON_OFFLINE : PAPPL_PREASON_OTHER,
                               PAPPL_PREASON_NONE);
        papplJobSetMessage(job, "%s", words.c_str());
        unit->prompt_changed();
    };

    // A whole drawing counts as one impression, so three copies make three.
    papplJobSetImpressions(job, copies);
    PlotProgress progress;
    progress.job_id = papplJobGetID(job);
    progress.copies = copies;
    // The requests are moved, so prepared.plot.requests must not be read from here on; the notes
    // beside them still are. Copies of the progress share this one list.
    progress.requests = std::make_shared<const std::vector<kora_request>>(std::move(prepared.plot.requests));
    // `progress` keeps its share of the list until the function returns, so the reference holds
    // through all copies.
    const std::vector<kora_request>& requests = *progress.requests;
    progress.sheet = prepared.sheet;
    progress.longplot_scale = prepared.longplot_scale;
    bool ok = true;
    for (int copy = 1; copy <= copies && ok; ++copy) {
        progress.copy = copy;
        progress.done = 0;
        unit->set_progress(progress);
        // Each copy starts its own console job with the full list of answers, so a later copy does
        // not go without those an earlier one used. end_job below closes it.
        unit->console.start_job(answers, policy);
        ProgressPace pace(kProgressEvery);
        PlotHooks hooks;
        hooks.canceled = canceled;
        // The captures are by reference, which holds because the hooks end with this pass of the
        // loop. The unit's count moves at each call, the job's message only when `pace` lets it.
        hooks.served = [&](size_t done) {
            unit->set_done(done);
            unit->console.served();
            // Rounded down: 199 of 200 requests give 99, and 100 appears only with the last. The
            // max keeps an empty list from dividing by zero.
            const int pct = static_cast<int>(done * 100 / std::max<size_t>(requests.size(), 1));
            if (pace.due(pct, ProgressPace::Clock::now())) {
                if (copies > 1) papplJobSetMessage(job, "Copy %d of %d: %d %% of the drawing sent.", copy, copies, pct);
                else papplJobSetMessage(job, "%d %% of the drawing sent.", pct);
            }
        };
        const PlotEnd end = run_plot(st, requests, hooks);
        // Taken before end_job, so that the message of a stopped plot quotes the prompt as it
        // stood when run_plot returned.
        const JobConsole::View seen = unit->console.view();
        unit->console.end_job();
        // A plot can end while a prompt is still up, with no empty words to follow, so the reasons
        // are cleared here however it ended.
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);
        switch (end) {
            case PlotEnd::Finished:
                // For three raw copies this counts after the first two and PAPPL adds the third;
                // for a filtered job it counts all three.
                if (copy < copies || !counted_by_pappl) papplJobSetImpressionsCompleted(job, 1);
                break;
            case PlotEnd::Canceled: ok = false; break;
            case PlotEnd::Stopped: {
                std::string words = prompt_words(seen.text);
                if (seen.gave_up) words = "Gave up waiting for the plotter. " + words;
                papplJobSetMessage(job, "Plot stopped: %s", words.c_str());
                unit->set_progress(PlotProgress{});
                return false;
            }
        }
    }
    unit->set_progress(PlotProgress{});
    unit->console.on_prompt = nullptr;
    unit->console.job_canceled = nullptr;
    if (!ok) return true;  // canceled: PAPPL marks the job so
    // What was left out follows the first word: raster images, then notes from the preparation,
    // then those on what was not played.
    std::string done = "Plotted.";
    if (prepared.raster_left_out) done += " Raster images in the document were not drawn.";
    for (const std::string& n : prepared.notes) done += " " + n + ".";
    for (const std::string& n : prepared.plot.not_played) done += " " + n + ".";
    papplJobSetMessage(job, "%s", done.c_str());
    return true;
}

// Plots the document here instead of converting it for PAPPL to send on. PAPPL gives a filter no
// options, so they are made from the job and freed whether or not the plot worked. The device is
// unused, as plot_job takes the port from the printer's URI.
bool filter_job(pappl_job_t* job, pappl_device_t*, void*) {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
    const bool ok = plot_job(job, options, false);
    papplJobDeletePrintOptions(options);
    return ok;
}

// The header's bytes have no closing null, so the length goes along with them.
const char* detect_format(const unsigned char* header, size_t size, void*) {
    return document_format(std::string_view(reinterpret_cast<const char*>(header), size));
}

// False leaves the operation to PAPPL; true says it has been answered, so every path past the
// first test must respond exactly once.
bool retry_operation(pappl_client_t* client, void*) {
    if (static_cast<int>(papplClientGetOperation(client)) != kRetryOperation) return false;
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (printer == nullptr) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_FOUND, "No such printer.");
        return true;
    }
    // HTTP_STATUS_CONTINUE means the client may go on. Any other status goes back as an HTTP
    // answer, before the plotter is touched.
    const http_status_t auth = papplClientIsAuthorized(client);
    if (auth != HTTP_STATUS_CONTINUE) {
        papplClientRespond(client, auth, nullptr, nullptr, 0, 0);
        return true;
    }
    // Looks the plotter up without making one: a printer that has not plotted yet gets the same
    // answer as one that is not waiting.
    const std::shared_ptr<PlotterUnit> unit = existing_unit(printer);
    if (unit == nullptr || !unit->console.retry()) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "The printer is not waiting for a retry.");
        return true;
    }
    papplClientRespondIPP(client, IPP_STATUS_OK, "Retrying.");
    return true;
}

}  // namespace

// Uses find, since indexing the map would add an empty slot for an unknown id.
std::shared_ptr<PlotterUnit> existing_unit(int printer_id) {
    App& a = app();
    std::lock_guard lock(a.mutex);
    auto it = a.units.find(printer_id);
    return it == a.units.end() ? nullptr : it->second;
}

std::shared_ptr<PlotterUnit> existing_unit(pappl_printer_t* printer) { return existing_unit(papplPrinterGetID(printer)); }

JobLimits job_limits(pappl_printer_t* printer, const pappl_pr_options_t* options) {
    JobLimits limits;
    limits.max_bytes = app().max_job_bytes;
    limits.work_folder = app().spool + "/plotter-" + std::to_string(papplPrinterGetID(printer));
    // An unknown driver gives -1, raised to 0 to keep the table index in range. plot_job never
    // gets here with one, as unit_for has refused it.
    const int model = std::max(0, model_of_driver(papplPrinterGetDriverName(printer)));
    const std::string map = vendor_text(printer, options, kPenMap);
    // An empty answer means the map was read. Otherwise the text is kept in the limits, since this
    // function has no failure result of its own.
    if (std::string why = drawing::svg::read_pen_choices(map, kModelTable[model].max_pen,
                                                         std::string("the ") + kModelTable[model].name, limits.pen_map);
        !why.empty())
        limits.pen_map_error = std::string(kPenMap) + " is not taken: " + why + ".";
    return limits;
}

// `file` must be the very text papplJobGetFilename will return, as job_choices looks it up by
// that. The file has to exist already, or the next call for another job sweeps this entry away.
void keep_page_job(const std::string& file, const PageJobChoices& c) {
    App& a = app();
    std::lock_guard lock(a.mutex);
    // A job canceled before it was read leaves its entry: PAPPL has removed its file by then.
    for (auto it = a.page_jobs.begin(); it != a.page_jobs.end();)
        it = ::access(it->first.c_str(), F_OK) != 0 ? a.page_jobs.erase(it) : std::next(it);
    a.page_jobs[file] = c;
}

PlotChoices job_choices(pappl_job_t* job, const pappl_pr_options_t* options, int* copies, bool take) {
    if (const char* file = papplJobGetFilename(job)) {
        App& a = app();
        std::lock_guard lock(a.mutex);
        if (auto it = a.page_jobs.find(file); it != a.page_jobs.end()) {
            // Copied first, because the erase below destroys what `it` points to.
            const PageJobChoices c = it->second;
            if (take) a.page_jobs.erase(it);
            if (copies != nullptr) *copies = c.copies;
            return c.choices;
        }
    }
    // Reached when the page kept nothing for the job; `options` must not be null here.
    if (copies != nullptr) *copies = std::clamp(options->copies, 1, 999);
    // The lock ended with the block above, so PAPPL is asked for the settings without it.
    return choices_of(papplJobGetPrinter(job), options);
}

PlotChoices choices_of(pappl_printer_t* printer, const pappl_pr_options_t* options) {
    PlotChoices c;
    c.media = options->media.size_name;
    // print_scaling is a set of bits, and any of these four asks for fitting. The driver's
    // default, PAPPL_SCALING_NONE, leaves the drawing at its own size.
    c.fit = (options->print_scaling &
             (PAPPL_SCALING_FIT | PAPPL_SCALING_AUTO_FIT | PAPPL_SCALING_AUTO | PAPPL_SCALING_FILL)) != 0;
    // IPP's landscape is the page turned a quarter counterclockwise.
    switch (options->orientation_requested) {
        case IPP_ORIENT_LANDSCAPE: c.quarter_turns = 1; break;
        // IPP numbers reverse landscape before reverse portrait, so the turns cannot be had by
        // subtracting from the value.
        case IPP_ORIENT_REVERSE_PORTRAIT: c.quarter_turns = 2; break;
        case IPP_ORIENT_REVERSE_LANDSCAPE: c.quarter_turns = 3; break;
        default: break;
    }
    // vendor_int sees to the lower bound, so only the upper one is left to keep.
    c.margin_mm = std::min(vendor_int(printer, options, kMargin), kMaxMarginMm);
    return c;
}

// Takes files that are in the driver's own format already. PAPPL made the options and frees them.
bool print_file(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    return plot_job(job, options, true);
}

// Set as the driver's callback for the start of a raster job; false ends the job before a page or
// line is asked for.
bool raster_refused(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "Raster images are not drawn by a pen plotter: send HP-GL, SVG, PDF or PostScript.");
    return false;
}

// A bad port, size or folder prints its reason and returns null, so no server starts with a
// setting other than the one asked for.
pappl_system_t* create_system(int num_options, cups_option_t* options, void*) {
    auto option = [&](const char* name) { return cupsGetOption(name, num_options, options); };
    App& a = app();
    // O_NONBLOCK lets signal_shutdown return at once, and O_CLOEXEC keeps the pipe out of programs
    // the server starts.
    if (a.shutdown_pipe[0] < 0 && ::pipe2(a.shutdown_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "%s: %s\n", kAppName, std::strerror(errno));
        return nullptr;
    }

    pappl_loglevel_t loglevel = PAPPL_LOGLEVEL_WARN;
    if (const char* v = option("log-level")) {
        const std::pair<const char*, pappl_loglevel_t> levels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL},
                                                                   {"error", PAPPL_LOGLEVEL_ERROR},
                                                                   {"warn", PAPPL_LOGLEVEL_WARN},
                                                                   {"info", PAPPL_LOGLEVEL_INFO},
                                                                   {"debug", PAPPL_LOGLEVEL_DEBUG}};
        // An unknown name leaves the level at warn, where a bad port or size ends the start.
        for (const auto& [name, level] : levels) {
            if (std::strcmp(v, name) == 0) loglevel = level;
        }
    }
    int port = 0;
    if (const char* v = option("server-port")) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        // Refuses empty text, trailing characters ("80x") and numbers outside 0 to 65535. 0 leaves
        // the choice of port to PAPPL.
        if (end == v || *end != '\0' || n < 0 || n > 65535) {
            std::fprintf(stderr, "%s: bad server-port '%s'\n", kAppName, v);
            return nullptr;
        }
        port = static_cast<int>(n);
    }
    if (const char* v = option("max-job-size")) {
        a.max_job_bytes = parse_size(v);
        // 0 is parse_size's failure value, so "0" cannot be used to mean no limit.
        if (a.max_job_bytes == 0) {
            std::fprintf(stderr, "%s: bad max-job-size '%s' (bytes, or with k, m or g)\n", kAppName, v);
            return nullptr;
        }
    }

    // Where PAPPL's own default puts it: the system's spool as root, the user's config folder
    // otherwise, the temporary folder as the last resort.
    std::string spool;
    if (const char* v = option("spool-directory")) {
        spool = v;
    } else if (::getuid() == 0) {
        spool = std::string("/var/spool/") + kAppName;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        // A relative XDG_CONFIG_HOME is passed over and HOME tried next, so the spool does not
        // depend on the folder the server was started in.
        spool = std::string(xdg) + "/" + kAppName + ".d";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        ::mkdir((std::string(home) + "/.config").c_str(), 0700);
        // private_folder makes one level only, so .config has to be there first; if it could not
        // be made, the check below reports it.
        spool = std::string(home) + "/.config/" + kAppName + ".d";
    } else {
        // The user's number keeps the folders of several users apart in the shared temporary
        // folder.
        spool = std::string(papplGetTempDir()) + "/" + kAppName + std::to_string(::getuid()) + ".d";
    }
    std::string why;
    if (!private_folder(spool, why)) {
        std::fprintf(stderr, "%s: spool folder %s\n", kAppName, why.c_str());
        return nullptr;
    }
    a.spool = spool;

    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    if (const char* v = option("server-options")) {
        // With a comma at both ends, each search matches a whole entry: "web-log,no-tls" becomes
        // ",web-log,no-tls,". Spaces are not skipped.
        const std::string list = std::string(",") + v + ",";
        // Handled first because it replaces the whole set: "web-log,none" and "none,web-log" both
        // end as multi-queue with the web log.
        if (list.find(",none,") != std::string::npos) soptions = PAPPL_SOPTIONS_NONE | PAPPL_SOPTIONS_MULTI_QUEUE;
        if (list.find(",no-web-interface,") != std::string::npos) soptions &= ~PAPPL_SOPTIONS_WEB_INTERFACE;
        if (list.find(",web-log,") != std::string::npos) soptions |= PAPPL_SOPTIONS_WEB_LOG;
        if (list.find(",web-remote,") != std::string::npos) soptions |= PAPPL_SOPTIONS_WEB_REMOTE;
        if (list.find(",web-security,") != std::string::npos) soptions |= PAPPL_SOPTIONS_WEB_SECURITY;
        if (list.find(",no-tls,") != std::string::npos) soptions |= PAPPL_SOPTIONS_NO_TLS;
    }

    // The last argument is false so that connections without TLS are taken too.
    pappl_system_t* system = papplSystemCreate(soptions, kAppName, port, "_print,_universal", spool.c_str(),
                                               option("log-file"), loglevel, option("auth-service"), false);
    if (system == nullptr) return nullptr;
    if (const char* v = option("admin-group")) papplSystemSetAdminGroup(system, v);
    if (const char* v = option("server-hostname")) papplSystemSetHostName(system, v);
    // PAPPL listens on every address by default; a plotter's server answers this machine only
    // unless told otherwise.
    if (option("private-server") == nullptr) {
        const char* listen = option("listen-hostname");
        papplSystemAddListeners(system, listen != nullptr ? listen : "localhost");
    }
    papplSystemSetFooterHTML(system, "kora-printer: HP pen plotters as IPP printers.");
    papplSystemSetMIMECallback(system, detect_format, nullptr);
    // kHpglFormat is the driver's own format, so files in it go to print_file, while these four go
    // through filter_job.
    for (const char* format : {"application/pdf", "application/postscript", "image/svg+xml", "application/octet-stream"})
        papplSystemAddMIMEFilter(system, format, kHpglFormat, filter_job, nullptr);
    papplSystemSetOperationCallback(system, retry_operation, nullptr);
    if ((soptions & PAPPL_SOPTIONS_WEB_INTERFACE) != 0) {
        add_web_pages(system, WebSetup{spool, a.max_job_bytes, {}});
        // papplMainloop sets the same drivers when none are set: here with the pages' callback.
        papplSystemSetPrinterDrivers(system, driver_count(), driver_list(), nullptr, add_printer_pages, driver_callback,
                                     nullptr);
    }
    return system;
}

int subcommand(const char* base_name, int num_options, cups_option_t* options, int, char**, void*) {
    return retry_subcommand(base_name, num_options, options);
}

void usage(void*) {
    std::printf(
        "Usage: kora-printer SUB-COMMAND [OPTIONS] [FILENAME]\n"
        "       kora-printer [OPTIONS] [FILENAME]\n"
        "       kora-printer [OPTIONS] -\n"
        "\n"
        "Sub-commands:\n"
        "  add PRINTER      Add a printer.\n"
        "  autoadd          Automatically add supported printers.\n"
        "  cancel           Cancel one or more jobs.\n"
        "  default          Set the default printer.\n"
        "  delete           Delete a printer.\n"
        "  devices          List devices.\n"
        "  drivers          List drivers.\n"
        "  jobs             List jobs.\n"
        "  modify           Modify a printer.\n"
        "  options          List printer options.\n"
        "  pause            Pause printing for a printer.\n"
        "  printers         List printers.\n"
        "  resume           Resume printing for a printer.\n"
        "  retry            Answer the plotter's prompt with Retry (-d PRINTER).\n"
        "  server           Run a server.\n"
        "  shutdown         Shutdown a running server.\n"
        "  status           Show server/printer/job status.\n"
        "  submit           Submit a file for printing.\n"
        "\n"
        "Options:\n"
        "  -a               Cancel all jobs (cancel).\n"
        "  -d PRINTER       Specify printer.\n"
        "  -j JOB-ID        Specify job ID (cancel).\n"
        "  -m DRIVER-NAME   Specify driver (add/modify).\n"
        "  -n COPIES        Specify number of copies (submit).\n"
        "  -o NAME=VALUE    Specify option (add,modify,server,submit).\n"
        "  -u URI           Specify ipp: or ipps: printer/server.\n"
        "  -v DEVICE-URI    Specify kora: device (add/modify): kora:/dev/ttyUSB0, kora:tcp:HOST:PORT,\n"
        "                   kora:rfc2217:HOST:PORT.\n"
        "  --help           Show this help.\n"
        "  --version        Show the program version.\n");
}

}  // namespace kora::printer
