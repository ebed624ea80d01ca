// SPDX-License-Identifier: MIT
// The operator's Retry as an IPP operation of kora's own, sent to a printer: the
// `kora-printer retry -d NAME` subcommand sends it, the server answers the waiting prompt.
#pragma once
#include <string>

namespace kora::printer {

// A vendor operation code (IPP leaves 0x4000 to 0x8FFF to vendors).
constexpr int kRetryOperation = 0x4B01;

// The resource path PAPPL gives a printer of that name ("/ipp/print/NAME", reserved characters
// and leading digits as PAPPL writes them).
std::string printer_resource(const std::string& name);

// The subcommand: sends Retry to the printer named by -d. The process's exit code.
int retry_subcommand(const char* base_name, int num_options, void* options);

}  // namespace kora::printer
