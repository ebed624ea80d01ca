#include "plot/replay.h"

namespace kora {

// Placeholders until the LongPlot replay lands.
void replay_longplot(DriverState&) {}
void wait_for_dry_ink(DriverState&) {}

}  // namespace kora
