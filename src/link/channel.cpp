#include "link/channel.h"

namespace kora {

// Placeholders until the output channel lands.
void send_text(DriverState&, const char*) {}
void send_bytes(DriverState&, const uint8_t*, int16_t) {}
void file_put_byte(DriverState&, uint8_t) {}
uint8_t port_status(DriverState& st, uint16_t port) { return st.sys->serial_status(port); }
int port_receive(DriverState&, uint16_t, uint16_t) { return -1; }
void port_send(DriverState&, uint16_t, uint8_t) {}
void port_setup(DriverState&, uint16_t) {}

}  // namespace kora
