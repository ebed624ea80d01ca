// SPDX-License-Identifier: MIT
// The plotter's answer to "OH;", and the parse of any text as clip limits.
//
// Input: flags (LongPlot recording, time-out count bits), console keys (block), then the
// plotter's bytes, each preceded by the status reads of silence before it.
#include <cstring>
#include <string>
#include <vector>

#include "core/models.h"
#include "fuzz_support.h"
#include "plot/plotter_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kora;
    using namespace kora::fuzz;

    // Any bytes as a text, in a buffer exactly its size so that a read past the NUL is caught.
    {
        std::vector<char> text(data, data + size);
        text.push_back('\0');
        DriverState st;
        st.clip_x1 = st.clip_y1 = st.clip_x2 = st.clip_y2 = 0x5555;
        parse_clip_limits(st, text.data());
        if (std::strchr(text.data(), ',') == nullptr) {
            KORA_CHECK(st.clip_y1 == 0 && st.clip_x2 == 0 && st.clip_y2 == 0,
                       "numbers without their commas were not 0");
        }
    }

    Reader in(data, size);
    const uint8_t flags = in.byte();
    const std::string keys = in.block();

    DriverState st;
    WatchingPlatform fake(st);
    st.sys = &fake;
    apply_model(st, kModelTable[5]);
    st.timeout_count = static_cast<uint16_t>(flags >> 2);
    const bool recording = (flags & 0x01) != 0;
    if (recording) {
        st.plot_mode = kPlotLongPlot;
        st.to_file = 1;
        st.out_file = fake.file_open("$$lgplot.plt", FileMode::ReadWrite, true);
    }
    const uint16_t area_before = st.area_x;
    fake.type(keys);
    while (in.left() >= 2) {
        const uint8_t silence = in.byte();
        fake.ports[0].rx.push_back({in.byte(), silence});
    }

    query_hard_clip(st);
    show(fake.console_out, fake.ports[0].tx, fake.files);

    check_state(st);
    KORA_CHECK(st.to_file == (recording ? 1 : 0), "the query left to_file changed");
    // A stopped output does not end the query (an ESC at an XON prompt while "OH;" was sent),
    // so an answer may still be taken with the stop flags set: tell the outcomes apart by what
    // the state and the console show.
    const bool reported_invalid =
        fake.console_out.find("Invalid hard clip limits returned from plotter.") != std::string::npos;
    const bool taken = st.area_x != area_before || st.origin_x != 0 || st.origin_y != 0;
    if (reported_invalid) {
        KORA_CHECK(!taken, "an invalid answer changed area_x or the origins");
        KORA_CHECK(st.output_stopped != 0 && st.functions_canceled != 0, "an invalid answer left the plot going");
    }
    if (taken) {
        KORA_CHECK(!reported_invalid, "an answer both taken and reported invalid");
        KORA_CHECK(st.clip_x1 <= 0 && st.clip_y1 <= 0, "an answer above 0 taken as valid");
        KORA_CHECK(st.area_x == static_cast<uint16_t>(st.clip_x2 - st.clip_x1), "area_x not the clip width");
        KORA_CHECK(st.origin_x == static_cast<int16_t>(-st.clip_x1), "origin_x not the clip corner");
        KORA_CHECK(st.origin_y == static_cast<int16_t>(-st.clip_y1 - 600), "origin_y not 600 above the corner");
        KORA_CHECK(std::strlen(st.cmd) < 40, "an answer of 40 characters taken as complete");
    }
    return 0;
}
