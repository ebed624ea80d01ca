#include "hpgl/attributes.h"

namespace kora {

// Placeholders until the pen attribute instructions land.
void select_pen(DriverState&, int16_t) {}
void set_pen_speed(DriverState&, int16_t) {}
void set_line_type(DriverState&, int16_t) {}

}  // namespace kora
