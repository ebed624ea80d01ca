#include "core/install.h"

#include "core/dispatch.h"

namespace kora {

// Placeholder entry until installation lands: interrupt 0x78, COM1, straight to the loop.
int install_driver(DriverState& st, int, const char* const*) {
    st.vector = 0x78;
    st.com_port = 0;
    st.resident = 1;
    request_loop(st);
    return 0;
}

uint16_t calibrate_timeout(DriverState&) { return 0; }
bool show_help(DriverState&) { return false; }

}  // namespace kora
