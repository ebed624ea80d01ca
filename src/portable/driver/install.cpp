// SPDX-License-Identifier: MIT
#include "driver/install.h"

#include "console/console.h"
#include "driver/dispatch.h"
#include "core/models.h"

namespace kora {

namespace {

void reset_for_install(DriverState& st) {
    st.vector = 0x78;
    st.com_port = 0;
    st.plot_mode = kPlotStandard;
    st.to_file = false;
    st.file_option = false;
    st.page_used = false;
    st.mm_units = false;
    st.no_page_advance = false;
    st.temp_drive = 0;
}

void show_banner(DriverState& st) {
    put_text(st, "\n\rHPGL Viva-Veve TRX 4.0 Plotter driver.");
    put_text(st, "\n\rVersion: ");
    put_text(st, "1.10j");
    put_text(st, "\n\rDate: ");
    put_text(st, "11/08/89");
    put_text(st, "\n\rkora: the resident HP-GL pen plotter driver, on Linux.");
    put_text(st, "\n\rFree software, with no warranty of any kind.");
    put_text(st, "\n\rHelp on options and settings: kora -? (kora.hlp in this directory).");
}

}  // namespace

int install_driver(DriverState& st, int argc, const char* const* argv) {
    reset_for_install(st);
    st.timeout_count = calibrate_timeout(st);
    show_banner(st);
    // The model comes first: even -? and a faulty command line follow the menu.
    if (!choose_model(st, kModelTable, kModelCount)) return kExitNotInstalled;

    VectorText vector_text = "0x78h ";
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            OptionTaken taken = take_option(st, arg, vector_text);
            if (taken == OptionTaken::HelpShown) return kExitInstalled;
            if (taken == OptionTaken::Failed) return kExitNotInstalled;
        } else if (!take_temp_drive(st, arg)) {
            return kExitNotInstalled;
        }
    }
    // Only a driver that really serves the vector says it is installed.
    if (!st.sys->host_claim(st.vector)) return kExitNotInstalled;
    // An adapter may be plugged in later: the driver installs all the same, and says so.
    char why[kWhyRoom] = {};
    if (!st.file_option && !st.sys->serial_check(st.com_port, why, sizeof why)) {
        put_text(st, st.com_port == 0 ? "\n\rCOM1: " : "\n\rCOM2: ");
        put_text(st, why);
        put_text(st, " \xE2\x80\x94 kora will try it at each plot");
    }
    put_text(st, "\n\rDriver installed at interrupt vector ");
    put_text(st, vector_text);

    st.resident = true;
    request_loop(st);
    return kExitInstalled;
}

}  // namespace kora
