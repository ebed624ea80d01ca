// SPDX-License-Identifier: MIT
// kora-printer's side of PAPPL: the system it serves, the printers' plotters, the jobs.
#pragma once
#include <pappl/pappl.h>

#include <memory>

#include "plot_prepare.h"
#include "plotter_unit.h"

namespace kora::printer {

constexpr const char* kAppName = "kora-printer";

// papplMainloop's system callback: PAPPL's own defaults, except that the server listens on
// localhost unless listen-hostname says otherwise, and the spool folder is the user's alone.
pappl_system_t* create_system(int num_options, cups_option_t* options, void* data);

// The printer's plotter once it has plotted a job; null before.
std::shared_ptr<PlotterUnit> existing_unit(pappl_printer_t* printer);
std::shared_ptr<PlotterUnit> existing_unit(int printer_id);
// How a job's options place its drawing (orientation-requested turns it, kora-margin).
PlotChoices choices_of(pappl_printer_t* printer, const pappl_pr_options_t* options);

// The choices of a job made by the page. PAPPL 1.3.1's papplJobCreateWithFile drops every option
// it is given (they are added as printer defaults, and only the job group is copied), so the
// page keeps them here by the job's file, before the job is made.
struct PageJobChoices {
    PlotChoices choices;
    int copies = 1;
};
void keep_page_job(const std::string& file, const PageJobChoices& c);

// What a job plots with: the page's choices for it, else its options'. `take`: the job is being
// plotted, the page's entry is done with.
PlotChoices job_choices(pappl_job_t* job, const pappl_pr_options_t* options, int* copies = nullptr, bool take = false);
// The limits a job's file is read under on the printer; a job's own settings where it has them.
JobLimits job_limits(pappl_printer_t* printer, const pappl_pr_options_t* options = nullptr);

// The subcommand of kora's own.
constexpr const char* kRetrySubcommand = "retry";
int subcommand(const char* base_name, int num_options, cups_option_t* options, int num_files, char** files, void* data);
void usage(void* data);

}  // namespace kora::printer
