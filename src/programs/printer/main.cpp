// SPDX-License-Identifier: MIT
// kora-printer: HP pen plotters as IPP printers, each plotted through the resident driver's
// own code on a DriverState of its own.
#include <pappl/pappl.h>

#include "app.h"
#include "device_uri.h"
#include "drivers.h"

int main(int argc, char** argv) {
    kora::printer::add_device_scheme();
    return papplMainloop(argc, argv, KORA_VERSION, "kora-printer: HP pen plotters as IPP printers.",
                         kora::printer::driver_count(), kora::printer::driver_list(), nullptr,
                         kora::printer::driver_callback, kora::printer::kRetrySubcommand, kora::printer::subcommand,
                         kora::printer::create_system, kora::printer::usage, nullptr);
}
