// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "core/models.h"
#include "driver/install.h"
#include "hpgl/command_text.h"

namespace kora {

bool choose_model(DriverState& st, const PlotterModel* table, int count) {
    put_text(st, "\n\n\rSupported models\n\r  ");
    for (int n = 1; n <= count; ++n) {
        start_cmd(st, "");
        append_int(st, static_cast<int16_t>(n));
        put_text(st, st.cmd);
        put_text(st, ". ");
        if (n <= 9) put_text(st, " ");  // the names line up with those of two-digit numbers
        put_text(st, table[n - 1].name);
        put_text(st, "\n\r  ");
    }
    for (;;) {
        put_text(st, "\n\rEnter selection: ");
        // Emptied first: at the end of input nothing is read, and an old text must not answer.
        st.cmd[0] = '\0';
        int16_t n = read_number(st);
        const bool ctrl_c = st.cmd[0] == KEY_CTRL_C && st.cmd[1] == '\0';
        if (!ctrl_c && n >= 1 && n <= count) {
            apply_model(st, table[n - 1]);
            return true;
        }
        // With the console gone there is nobody left to ask: cancel rather than ask for ever.
        if (ctrl_c || console_ended(st)) {
            put_text(st, "\n\rInstallation Canceled. Exiting.");
            return false;
        }
    }
}

}  // namespace kora
