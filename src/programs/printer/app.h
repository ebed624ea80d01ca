// SPDX-License-Identifier: MIT
// kora-printer's side of PAPPL: the system it serves, the printers' plotters, the jobs.
#pragma once
#include <pappl/pappl.h>

namespace kora::printer {

constexpr const char* kAppName = "kora-printer";

// papplMainloop's system callback: PAPPL's own defaults, except that the server listens on
// localhost unless listen-hostname says otherwise, and the spool folder is the user's alone.
pappl_system_t* create_system(int num_options, cups_option_t* options, void* data);

// The subcommand of kora's own.
constexpr const char* kRetrySubcommand = "retry";
int subcommand(const char* base_name, int num_options, cups_option_t* options, int num_files, char** files, void* data);
void usage(void* data);

}  // namespace kora::printer
