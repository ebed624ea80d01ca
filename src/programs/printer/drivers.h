// SPDX-License-Identifier: MIT
// One PAPPL driver per plotter model of the driver's table, in menu order.
#pragma once
#include <pappl/pappl.h>

#include <string>

namespace kora::printer {

constexpr const char* kHpglFormat = "application/vnd.hp-HPGL";

// Printer settings of kora's own (PAPPL vendor attributes, kept in the state file).
constexpr const char* kRetryEvery = "kora-retry-every";         // seconds, 0: the operator retries
constexpr const char* kGiveUpAfter = "kora-give-up-after";      // minutes, 0: never
constexpr const char* kMargin = "kora-margin";  // mm kept clear inside the sheet's edges
constexpr int kMaxMarginMm = 100;
constexpr const char* kPenMap = "kora-pen-map";  // colours on pens, as kora-host's --pen: "red=2 #00f=3"

// The driver list papplMainloop shows and takes ("hp-7475"...).
pappl_pr_driver_t* driver_list();
int driver_count();
// The model table's index of a driver name; -1 for a name that is none of ours.
int model_of_driver(const char* driver_name);
// The media a model takes, PWG names; a roll-fed model's roll among them.
std::string media_of_model(int model);

// papplMainloop's driver callback: the printer's capabilities for its model.
bool driver_callback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                     const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

// The printer's job callbacks, set by driver_callback; the application provides them.
bool print_file(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool raster_refused(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace kora::printer
