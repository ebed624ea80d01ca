#include "link/channel.h"

#include <cstring>

namespace kora {

// Placeholders until the output channel lands; the file side is already what it will be:
// one write per text, so nothing waits in a buffer across requests.
void send_text(DriverState& st, const char* text) {
    send_bytes(st, reinterpret_cast<const uint8_t*>(text), static_cast<int16_t>(std::strlen(text)));
}

void send_bytes(DriverState& st, const uint8_t* data, int16_t count) {
    if (st.output_stopped != 0 || count <= 0) return;
    if (st.to_file != 0) {
        if (st.out_file != kNoFile) st.sys->file_write(st.out_file, data, static_cast<size_t>(count));
        return;
    }
}
void file_put_byte(DriverState&, uint8_t) {}
uint8_t port_status(DriverState& st, uint16_t port) { return st.sys->serial_status(port); }
int port_receive(DriverState&, uint16_t, uint16_t) { return -1; }
void port_send(DriverState&, uint16_t, uint8_t) {}
void port_setup(DriverState&, uint16_t) {}

}  // namespace kora
