/*
 * Keeps the pen's position in pen_state, 1 for up and 2 for down, and answers MOTION_CONTINUE when
 * the pen is already there; plot_motion does nothing.
 */
#include "hpgl/motion.h"

namespace kora {

// Placeholder until the pen-motion generator lands.
uint16_t pen_to_up(DriverState& st) {
    if (st.pen_state == 1) return MOTION_CONTINUE;
    st.pen_state = 1;
    return MOTION_MOVE;
}

uint16_t pen_to_down(DriverState& st) {
    if (st.pen_state == 2) return MOTION_CONTINUE;
    st.pen_state = 2;
    return MOTION_DRAW;
}

void plot_motion(DriverState&, uint16_t, uint16_t, uint16_t) {}

}  // namespace kora
