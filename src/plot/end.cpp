#include "plot/end.h"

namespace kora {

// Placeholders until the plot lifecycle lands.
void end_plot(DriverState&) {}
void erase_output_file(DriverState& st) { st.functions_canceled = 1; }
void unload_plot(DriverState&) {}

}  // namespace kora
