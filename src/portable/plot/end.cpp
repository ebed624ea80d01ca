// SPDX-License-Identifier: MIT
#include "plot/end.h"

#include "console/console.h"
#include "link/channel.h"
#include "plot/replay.h"

namespace kora {

namespace {

// Closes the plot's file. True when it was a LongPlot's spool file, which the caller removes:
// only a file this plot opened is ever removed, never whatever else sits at the spool path.
// plot_mode is still the plot's own here: begin plot clears it after unloading the last plot.
bool close_plot_file(DriverState& st) {
    if (st.out_file == kNoFile) return false;
    const bool spool = st.plot_mode != kPlotStandard;
    close_output_file(st, !spool);
    return spool;
}

}  // namespace

void end_plot(DriverState& st) {
    // A second end of the same LongPlot finds its spool file closed and gone: nothing to replay.
    if (st.plot_mode != kPlotStandard && !st.functions_canceled && st.out_file != kNoFile) replay_longplot(st);
    // The ";" that leads the next text ends the open polyline at the plotter.
    if ((st.model_flags & CAP_ENCODED) != 0 && st.encoded_open) st.encoded_open = false;
    send_text(st, ";PU0,0SP0;");
    // -P keeps the page of a finished plot, never of a canceled one.
    if ((st.model_flags & CAP_PAGE_ADVANCE) != 0 && st.page_used &&
        (!st.no_page_advance || st.functions_canceled)) {
        send_text(st, ";ECPG;");
    }
    if (close_plot_file(st)) st.sys->file_remove(st.out_path);
}

void erase_output_file(DriverState& st) {
    if (st.out_file != kNoFile) {
        put_text(st, "\n\rErasing file ");
        put_text(st, st.out_path);
        put_text(st, "\n\r");
        discard_file_output(st);
        st.sys->file_close(st.out_file);
        st.out_file = kNoFile;
        st.sys->file_remove(st.out_path);
    }
    st.functions_canceled = true;
}

void unload_plot(DriverState& st) {
    if (close_plot_file(st)) st.sys->file_remove(st.out_path);
}

}  // namespace kora
