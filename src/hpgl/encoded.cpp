#include "hpgl/encoded.h"

namespace kora {

// Placeholders until the encoded polyline generator lands.
void encode_number(DriverState&, int32_t) {}
void encode_delta_pair(DriverState&, uint16_t, uint16_t) {}
void encoded_motion(DriverState&, uint16_t, uint16_t, uint16_t) {}
void encoded_lift(DriverState&) {}

}  // namespace kora
