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
// How a job's options place its drawing.
PlotChoices choices_of(const pappl_pr_options_t* options);
// The limits a job's file is read under on the printer.
JobLimits job_limits(pappl_printer_t* printer);

// The subcommand of kora's own.
constexpr const char* kRetrySubcommand = "retry";
int subcommand(const char* base_name, int num_options, cups_option_t* options, int num_files, char** files, void* data);
void usage(void* data);

}  // namespace kora::printer
