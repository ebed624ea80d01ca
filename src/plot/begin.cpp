#include "plot/begin.h"

namespace kora {

// Placeholder until the plot lifecycle lands.
void begin_plot(DriverState&) {}

}  // namespace kora
