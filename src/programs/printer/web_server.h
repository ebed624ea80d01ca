// SPDX-License-Identifier: MIT
// What the web pages' handlers share: the server's web state, made once and never destroyed
// (PAPPL does not join its client threads at exit), and the handlers by path.
#pragma once
#include <pappl/pappl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "plot_prepare.h"
#include "web_state.h"
#include "web_uploads.h"

namespace kora::printer {

struct WebServer {
    std::string spool;
    size_t max_job_bytes = 0;
    std::string files;          // the folder of the page's files
    std::string page_template;  // plotter.html: the page's body, with @NAME@ values
    std::unique_ptr<UploadStore> uploads;
    std::atomic<uint64_t> events{0};  // PAPPL events seen: jobs and printers come and go
};

WebServer& web();

// The model-table index of the printer's driver, -1 when it is none of kora's.
int printer_model(pappl_printer_t* printer);
// What the printer's model takes, for previews (the job's own driver state may differ only by a
// hard clip answer it has had).
PlotterReach reach_of_model(int model);
// A prepared plot as the page draws it.
DrawingView drawing_view(const PreparedPlot& p, int model);

// PAPPL 1.3.1 keeps a new job's name as the caller's pointer, not a copy (an IPP job's points
// into its request, gone once the request is answered). Names of jobs made here last for the
// server's life; a job's name is read from its "job-name" attribute, else from those.
const char* lasting_name(const std::string& name);
std::string job_name(pappl_job_t* job);

// Handlers, each for its path under the printer's ".../kora".
bool serve_live(pappl_client_t* client, pappl_printer_t* printer);
bool serve_state(pappl_client_t* client, pappl_printer_t* printer);
bool serve_drawing(pappl_client_t* client, pappl_printer_t* printer);
bool serve_retry(pappl_client_t* client, pappl_printer_t* printer);
bool serve_cancel(pappl_client_t* client, pappl_printer_t* printer);
bool serve_upload(pappl_client_t* client, pappl_printer_t* printer);
bool serve_preview(pappl_client_t* client, pappl_printer_t* printer);
bool serve_plot(pappl_client_t* client, pappl_printer_t* printer);

// The live part of the printer's state, from its plotter alone (no PAPPL object is touched:
// a page's stream may outlive the server's objects at exit).
LiveView live_view(int printer_id);

}  // namespace kora::printer
