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
    if (!choose_model(st, kModelTable, kModelCount)) return 0;

    VectorText vector_text = "0x78h ";
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        bool go_on = arg[0] == '-' ? take_option(st, arg, vector_text) : take_temp_drive(st, arg);
        if (!go_on) return 0;
    }
    put_text(st, "\n\rDriver installed at interrupt vector ");
    put_text(st, vector_text);

    st.resident = true;
    request_loop(st);
    return 0;
}

}  // namespace kora
