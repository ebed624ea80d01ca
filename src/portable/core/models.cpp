// SPDX-License-Identifier: MIT
#include "core/models.h"

namespace kora {

// The name stays behind in the table, and fields of st outside these eight keep their values.
void apply_model(DriverState& st, const PlotterModel& m) {
    st.model_flags = m.flags;
    st.area_x = m.area_x;
    st.area_y = m.area_y;
    st.units_x = m.units_x;
    st.units_y = m.units_y;
    st.max_pen = m.max_pen;
    st.max_speed = m.max_speed;
    st.max_line_type = m.max_line_type;
}

}  // namespace kora
