#include "link/plotter_setup.h"

namespace kora {

// Placeholders until the plotter set-up lands.
void init_plotter(DriverState&) {}
void query_hard_clip(DriverState&) {}
void parse_clip_limits(DriverState&, const char*) {}

}  // namespace kora
