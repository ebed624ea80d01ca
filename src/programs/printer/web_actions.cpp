// SPDX-License-Identifier: MIT
// What a printer's page asks of the server: Retry and Abort at the driver's prompt, cancel a
// job, send a file to preview it on the printer's paper, plot it. Each needs the login PAPPL's
// settings pages need (when the server has one) and the page's token.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app.h"
#include "drivers.h"
#include "estimate/estimate.h"
#include "web_http.h"
#include "web_server.h"
#include "web_text.h"

namespace kora::printer {

namespace {

bool respond_ok(pappl_client_t* client, const std::string& more = "") {
    return respond_json(client, HTTP_STATUS_OK, "{\"ok\":true" + more + "}");
}

std::string value(const Form& form, const char* name, const std::string& otherwise = "") {
    const auto it = form.find(name);
    return it == form.end() ? otherwise : it->second;
}

// The media the form names, when the printer takes it; else empty.
std::string media_of(pappl_printer_t* printer, const Form& form) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    const std::string wanted = value(form, "media", data.media_default.size_name);
    for (int i = 0; i < data.num_media; ++i) {
        if (data.media[i] != nullptr && wanted == data.media[i]) return wanted;
    }
    return {};
}

// The placement a form asks for; false with the refusal sent when it names what the printer
// does not take.
bool choices_of_form(pappl_client_t* client, pappl_printer_t* printer, const Form& form, PlotChoices& c) {
    c.media = media_of(printer, form);
    if (c.media.empty()) {
        respond_error(client, HTTP_STATUS_BAD_REQUEST, "The printer takes no paper " + value(form, "media") + ".");
        return false;
    }
    c.fit = value(form, "fit") == "1";
    const std::string turn = value(form, "rotate", "0");
    if (turn != "0" && turn != "90" && turn != "180" && turn != "270") {
        respond_error(client, HTTP_STATUS_BAD_REQUEST, "The drawing turns by 0, 90, 180 or 270 degrees.");
        return false;
    }
    c.quarter_turns = std::atoi(turn.c_str()) / 90;
    const std::string margin = value(form, "margin", "10");
    char* end = nullptr;
    const long mm = std::strtol(margin.c_str(), &end, 10);
    if (margin.empty() || *end != '\0' || mm < 0 || mm > kMaxMarginMm) {
        respond_error(client, HTTP_STATUS_BAD_REQUEST,
                      "Margins are whole millimetres, 0 to " + std::to_string(kMaxMarginMm) + ", not " + margin + ".");
        return false;
    }
    c.margin_mm = static_cast<double>(mm);
    return true;
}


PreparedPlot prepared(pappl_printer_t* printer, const std::string& path, const PlotChoices& c) {
    return prepare_plot(path, job_limits(printer), c, reach_of_model(printer_model(printer)));
}

bool respond_preview(pappl_client_t* client, pappl_printer_t* printer, const Upload& u, const PreparedPlot& p) {
    if (!p.error.empty()) return respond_error(client, HTTP_STATUS_BAD_REQUEST, p.error);
    const int model = printer_model(printer);
    DrawingView d = drawing_view(p, model);
    d.upload = u.id;
    d.name = u.name;
    const estimate::Estimate e = estimate::estimate_plot(p.plot.requests, model + 1);
    d.estimated = true;
    d.strokes = e.strokes;
    d.pen_down_mm = e.pen_down_mm;
    d.pen_up_mm = e.pen_up_mm;
    d.seconds = e.seconds;
    return respond_json(client, HTTP_STATUS_OK, drawing_json(d));
}

// The checks every action passes: the login, then the page's token. The form once they pass;
// else the refusal has been sent.
std::optional<Form> checked(pappl_client_t* client, bool form_in_query = false) {
    if (!authorized(client)) return std::nullopt;
    Form form = form_in_query ? query_of(client) : posted_form(client);
    if (!same_site(client, form)) return std::nullopt;
    return form;
}

// The first bytes of a file, to tell its kind.
std::string head_of(const std::string& path) {
    std::string head(8192, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t n = ::read(fd, head.data(), head.size());
    ::close(fd);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return head;
}

}  // namespace

bool serve_retry(pappl_client_t* client, pappl_printer_t* printer) {
    if (!checked(client)) return false;
    const std::shared_ptr<PlotterUnit> unit = existing_unit(printer);
    if (unit == nullptr || !unit->console.retry())
        return respond_error(client, HTTP_STATUS_CONFLICT, "The plotter is not waiting for an answer.");
    return respond_ok(client);
}

bool serve_cancel(pappl_client_t* client, pappl_printer_t* printer) {
    const std::optional<Form> form = checked(client);
    if (!form) return false;
    const int id = std::atoi(value(*form, "job").c_str());
    pappl_job_t* job = id > 0 ? papplPrinterFindJob(printer, id) : nullptr;
    if (job == nullptr) return respond_error(client, HTTP_STATUS_NOT_FOUND, "No such job.");
    if (papplJobGetState(job) >= IPP_JSTATE_CANCELED)
        return respond_error(client, HTTP_STATUS_CONFLICT, "The job has already ended.");
    papplJobCancel(job);
    // A prompt that waits is answered as ESC answers it, at once.
    if (const std::shared_ptr<PlotterUnit> unit = existing_unit(printer); unit && unit->progress().job_id == id)
        unit->console.cancel();
    return respond_ok(client);
}

bool serve_upload(pappl_client_t* client, pappl_printer_t* printer) {
    // The file is the body: the token and the choices come in the query.
    const std::optional<Form> query = checked(client, true);
    PlotChoices c;
    if (!query || !choices_of_form(client, printer, *query, c)) return false;
    WebServer& w = web();
    const std::string path = w.uploads->new_path();
    std::string why;
    http_status_t status = HTTP_STATUS_OK;
    if (!save_body(client, path, w.max_job_bytes, why, status)) {
        respond_error(client, status, why);
        return false;  // what is left of the body is not read: the connection closes
    }
    std::string name = value(*query, "name", "upload");
    if (name.empty()) name = "upload";
    const PreparedPlot p = prepared(printer, path, c);
    if (!p.error.empty()) {
        ::unlink(path.c_str());  // nothing to plot: nothing kept
        return respond_error(client, HTTP_STATUS_BAD_REQUEST, p.error);
    }
    Upload u;
    u.id = w.uploads->keep(papplPrinterGetID(printer), name, path);
    u.name = name;
    return respond_preview(client, printer, u, p);
}

bool serve_preview(pappl_client_t* client, pappl_printer_t* printer) {
    const std::optional<Form> form = checked(client);
    PlotChoices c;
    if (!form || !choices_of_form(client, printer, *form, c)) return false;
    const std::optional<Upload> u = web().uploads->find(value(*form, "upload"), papplPrinterGetID(printer));
    if (!u) return respond_error(client, HTTP_STATUS_NOT_FOUND, "The file is no longer kept: send it again.");
    return respond_preview(client, printer, *u, prepared(printer, u->path, c));
}

bool serve_plot(pappl_client_t* client, pappl_printer_t* printer) {
    const std::optional<Form> form = checked(client);
    PlotChoices c;
    if (!form || !choices_of_form(client, printer, *form, c)) return false;
    const int copies = std::atoi(value(*form, "copies", "1").c_str());
    if (copies < 1 || copies > 999) return respond_error(client, HTTP_STATUS_BAD_REQUEST, "Copies are 1 to 999.");
    const std::optional<Upload> u = web().uploads->take(value(*form, "upload"), papplPrinterGetID(printer));
    if (!u) return respond_error(client, HTTP_STATUS_NOT_FOUND, "The file is no longer kept: send it again.");

    keep_page_job(u->path, PageJobChoices{c, copies});
    const char* user = papplClientGetUsername(client);
    const char* format = document_format(head_of(u->path));
    // The file is the job's from here: PAPPL removes it once the job has ended.
    pappl_job_t* job = papplJobCreateWithFile(printer, user != nullptr && *user ? user : "web", format,
                                              lasting_name(u->name), 0, nullptr, u->path.c_str());
    if (job == nullptr) {
        ::unlink(u->path.c_str());
        return respond_error(client, HTTP_STATUS_SERVER_ERROR, "The printer did not take the job.");
    }
    return respond_ok(client, ",\"job\":" + std::to_string(papplJobGetID(job)));
}

}  // namespace kora::printer
