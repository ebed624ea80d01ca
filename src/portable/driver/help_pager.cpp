// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "driver/install.h"

namespace kora {

namespace {

constexpr int kPageLines = 22;
constexpr uint8_t kCtrlZ = 0x1A;

// Only newlines count, so a long line that the console wraps is still one. The 22nd brings up the
// prompt and restarts the count; a lone CR passes straight through.
struct Pager {
    DriverState& st;
    int lines = 0;

    void show(uint8_t c) {
        put_char(st, c);
        if (c != '\n') return;
        // show_help drops the CR of a CR LF pair, so one is added here to return to the left edge.
        put_char(st, '\r');
        if (++lines == kPageLines) {
            put_text(st, "\n\r-- More --");
            get_key(st);  // whatever the key, the next page follows
            lines = 0;
        }
    }
};

}  // namespace

bool show_help(DriverState& st) {
    Platform& sys = *st.sys;
    FileHandle f = sys.data_file_open("kora.hlp");
    if (f == kNoFile) {
        put_text(st, "\n\rKORA.HLP' not in current directory! Exiting. ");
        put_text(st, "\n\rDriver not initalized.");
        return false;
    }
    put_text(st, "\n\r");
    Pager pager{st};
    // Text mode: CR LF reads as one newline (the pair may straddle two reads), a lone CR stays,
    // Ctrl-Z ends the text.
    bool after_cr = false;
    bool ended = false;
    bool read_failed = false;
    uint8_t buf[512];
    while (!ended) {
        long n = sys.file_read(f, buf, sizeof buf);
        if (n <= 0) {
            read_failed = n < 0;
            break;
        }
        for (long i = 0; i < n && !ended; ++i) {
            uint8_t c = buf[i];
            // A CR is held back until the next byte decides it: CR CR LF shows one CR, then one
            // newline.
            if (after_cr) {
                after_cr = false;
                if (c == '\n') {
                    pager.show('\n');
                    continue;
                }
                pager.show('\r');
            }
            if (c == kCtrlZ) {
                ended = true;
            } else if (c == '\r') {
                after_cr = true;
            } else {
                pager.show(c);
            }
        }
    }
    // A CR that was the last byte read is still held back at this point.
    if (after_cr) pager.show('\r');
    sys.file_close(f);
    // Pages already shown stay on the console, but the caller gets false and ends with the
    // not-installed exit code.
    if (read_failed) {
        put_text(st, "\n\rCan't read kora.hlp to its end. Exiting. ");
        return false;
    }
    return true;
}

}  // namespace kora
