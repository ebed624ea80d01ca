// SPDX-License-Identifier: MIT
// kora's own pages in kora-printer's web server: per printer, the plot watched live with its
// prompt answered, a file uploaded, previewed and plotted, and the queue; the static files they
// are made of (share/kora/web) served under /kora/.
#pragma once
#include <pappl/pappl.h>

#include <cstddef>
#include <string>

namespace kora::printer {

struct WebSetup {
    std::string spool;          // the server's private spool folder
    size_t max_job_bytes = 0;   // an upload's limit, as a job's
    std::string files;          // the page's files; empty: beside the program (../share/kora/web)
};

// Once, when the system is made: the static files, and PAPPL's events told to watching pages.
void add_web_pages(pappl_system_t* system, const WebSetup& setup);

// PAPPL's printer-created callback: the printer's pages and the link to them.
void add_printer_pages(pappl_printer_t* printer, void* data);

}  // namespace kora::printer
