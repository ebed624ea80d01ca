// SPDX-License-Identifier: MIT
#include "web_pages.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app.h"
#include "core/models.h"
#include "drivers.h"
#include "page_changes.h"
#include "posix_files.h"
#include "web_http.h"
#include "web_server.h"
#include "web_text.h"

namespace kora::printer {

namespace {

// Hooks the plotter pages into PAPPL's web server. add_web_pages fills the shared state from
// web(), registers the static files and listens for PAPPL's events; it has to run before any page
// is served, since handlers read the template without a lock. add_printer_pages then registers
// each path of kRoutes for one printer, all with the same callback, route, which finds the row
// again from the URI and calls its handler. PAPPL's events only raise a counter and wake the live
// streams, which build their own view.
constexpr const char* kFilesPath = "/kora";
constexpr const char* kPageTemplate = "plotter.html";
constexpr size_t kUploadsKept = 16;
constexpr auto kUploadKeptFor = std::chrono::hours(2);

// PAPPL serves a folder's files by their extension, but knows neither JavaScript nor SVG.
const char* type_of(const std::string& name) {
    const std::pair<const char*, const char*> types[] = {
        {".js", "text/javascript"}, {".css", "text/css"}, {".svg", "image/svg+xml"}, {".png", "image/png"}};
    for (const auto& [ext, type] : types) {
        const size_t n = std::strlen(ext);
        // Needs at least one character before the extension, and matches case: for "plotter.js"
        // the comparison starts at position 7, while a bare ".js" has no type. The page template,
        // an .html file, gets none either and so is not served raw.
        if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) return type;
    }
    return nullptr;
}

// Leaves `text` untouched when the file cannot be opened.
bool read_text(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Both the registering and the matching of routes build on this string, so the two agree.
std::string base_path(pappl_printer_t* printer) {
    char path[1024];
    papplPrinterGetPath(printer, "kora", path, sizeof path);
    return path;
}

// The page is a document of its own: PAPPL's stylesheet fetches its fonts from the network.
bool serve_page(pappl_client_t* client, pappl_printer_t* printer) {
    const WebServer& w = web();
    char token[256];
    // The same token same_site later compares with the form's "session" field; the page has to
    // send it back with its actions.
    papplClientGetCSRFToken(client, token, sizeof token);
    char printer_page[1024];
    papplPrinterGetPath(printer, nullptr, printer_page, sizeof printer_page);
    std::string body;
    // An empty template means add_web_pages could not read it. The page then names the folder it
    // looked in.
    if (w.page_template.empty()) {
        body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>kora</title></head><body><p>" +
               html_escape("kora's page files are not installed (" + w.files + ").") + "</p></body></html>\n";
    } else {
        body = fill_template(w.page_template, {{"SESSION", token},
                                               {"BASE", base_path(printer)},
                                               {"FILES", kFilesPath},
                                               {"PRINTER", papplPrinterGetName(printer)},
                                               {"PRINTER_PAGE", std::string(printer_page) + "/"},
                                               {"LOGIN", papplSystemGetAuthService(papplPrinterGetSystem(printer)) != nullptr
                                                             ? "yes" : "no"}});
    }
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, body.size())) return false;
    http_t* http = papplClientGetHTTP(client);
    return httpWrite2(http, body.data(), body.size()) >= 0 && httpFlushWrite(http) >= 0;
}

// Asks for the login the actions need, then back to the page: a browser that has logged in
// here sends the login with each action, rather than meet the question in the middle of one.
bool serve_login(pappl_client_t* client, pappl_printer_t* printer) {
    // When refused, the login challenge or form has already been sent, so nothing more may be
    // answered here.
    if (!authorized(client)) return false;
    return papplClientRespondRedirect(client, HTTP_STATUS_FOUND, base_path(printer).c_str());
}

using Handler = bool (*)(pappl_client_t*, pappl_printer_t*);

struct Route {
    const char* path;  // under the printer's ".../kora"
    http_state_t method;
    Handler handler;
};

// Read both when registering and when dispatching, so a new page needs only a row here. Each path
// appears once: route stops at the first match, and a second row with another method would never
// be reached.
constexpr Route kRoutes[] = {
    {"", HTTP_STATE_GET, serve_page},
    {"/live", HTTP_STATE_GET, serve_live},
    {"/login", HTTP_STATE_GET, serve_login},
    {"/state", HTTP_STATE_GET, serve_state},
    {"/drawing", HTTP_STATE_GET, serve_drawing},
    {"/retry", HTTP_STATE_POST, serve_retry},
    {"/cancel", HTTP_STATE_POST, serve_cancel},
    {"/upload", HTTP_STATE_POST, serve_upload},
    {"/preview", HTTP_STATE_POST, serve_preview},
    {"/plot", HTTP_STATE_POST, serve_plot},
};

// The whole path must match. A known path with the wrong method gets 405, an unknown one 404.
// `data` is the printer given at registration.
bool route(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    const std::string base = base_path(printer);
    const std::string uri = papplClientGetURI(client);
    for (const Route& r : kRoutes) {
        if (uri != base + r.path) continue;
        if (papplClientGetMethod(client) != r.method) {
            papplClientRespond(client, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr, nullptr, 0, 0);
            return false;
        }
        return r.handler(client, printer);
    }
    papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    return false;
}

void event_seen(pappl_system_t*, pappl_printer_t*, pappl_job_t*, pappl_event_t, void*) {
    // Called with PAPPL's locks held: nothing here may call PAPPL.
    web().events.fetch_add(1);
    // Comes after the count is raised, so a stream woken by it finds the new number in live_view.
    page_changes().notify();
}

}  // namespace

WebServer& web() {
    static WebServer* const server = new WebServer;
    return *server;
}

int printer_model(pappl_printer_t* printer) { return model_of_driver(papplPrinterGetDriverName(printer)); }

// `model` must be a valid table index. printer_model gives -1 for a foreign driver, so callers
// have to rule that out first.
PlotterReach reach_of_model(int model) {
    const PlotterModel& m = kModelTable[model];
    return PlotterReach{m.flags, double(m.area_x), double(m.area_y), m.max_pen, double(m.units_x)};
}

// The view points at the requests inside `p` and does not copy them, so `p` must outlive it.
DrawingView drawing_view(const PreparedPlot& p, int model) {
    DrawingView d;
    d.sheet = p.sheet;
    // From units per inch to units per millimetre: 1016 would give 40.
    d.units_per_mm = kModelTable[model].units_x / 25.4;
    // Zero or less counts as no scaling.
    d.scale = p.longplot_scale > 0 ? p.longplot_scale : 1;
    d.requests = &p.plot.requests;
    d.notes = p.plot.not_played;
    d.notes.insert(d.notes.begin(), p.notes.begin(), p.notes.end());
    d.report = p.report;
    // Inserted last and at the front, so the notes read: this one, then those of the preparation,
    // then what was not played.
    if (p.raster_left_out) d.notes.insert(d.notes.begin(), "Raster images in the document are not drawn");
    return d;
}

void add_web_pages(pappl_system_t* system, const WebSetup& setup) {
    WebServer& w = web();
    w.spool = setup.spool;
    w.max_job_bytes = setup.max_job_bytes;
    w.files = setup.files.empty() ? installed_data_dir(own_program_path(), KORA_DATA_FROM_BIN) + "/web" : setup.files;
    const std::string uploads = w.spool + "/web";
    // A folder left from an earlier run is fine. Any other failure is logged and the setup goes
    // on, so the pages that need no upload still work.
    if (::mkdir(uploads.c_str(), 0700) != 0 && errno != EEXIST) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot make %s: %s", uploads.c_str(), std::strerror(errno));
    }
    w.uploads = std::make_unique<UploadStore>(uploads, kUploadsKept, kUploadKeptFor);
    // On failure the template stays empty, which is what serve_page tests for.
    if (!read_text(w.files + "/" + kPageTemplate, w.page_template)) {
        papplLog(system, PAPPL_LOGLEVEL_WARN, "kora's page files are not in %s: the plotter pages say so.", w.files.c_str());
    }
    // The names are gathered and the folder closed before anything is registered. A folder that
    // cannot be opened just registers no files.
    if (DIR* d = ::opendir(w.files.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
        for (const std::string& name : names) {
            const char* type = type_of(name);
            // Skips hidden files and those without a known type, which also rules out "." and
            // "..".
            if (type == nullptr || name[0] == '.') continue;
            const std::string path = std::string(kFilesPath) + "/" + name;
            papplSystemAddResourceFile(system, path.c_str(), type, (w.files + "/" + name).c_str());
        }
    }
    papplSystemSetEventCallback(system, event_seen, nullptr);
}

void add_printer_pages(pappl_printer_t* printer, void*) {
    // A printer with another driver gets no pages, so the handlers are not registered for a model
    // outside the table.
    if (printer_model(printer) < 0) return;
    const std::string base = base_path(printer);
    for (const Route& r : kRoutes) {
        const std::string path = base + r.path;
        // The printer goes along as the callback's data; that is how route knows whose page is
        // asked for. The handlers set their own content type when they answer.
        papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path.c_str(), "text/html", route, printer);
    }
    papplPrinterAddLink(printer, "Plotter", base.c_str(), PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}

}  // namespace kora::printer
