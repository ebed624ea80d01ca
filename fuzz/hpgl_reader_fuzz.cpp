// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes, whole or cut anywhere, must leave the same finite strokes and no
// crash. The reader runs on the shared interpreter, so every HP-GL instruction is reached here.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "hpgl_reader.h"
#include "svg_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kora::plotter;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string drawn;
    for (const bool clipped : {false, true}) {
        HpglReader whole(ReaderSetup{kDefaultClip, clipped});
        whole.feed(input);
        whole.finish();
        HpglReader cut(ReaderSetup{kDefaultClip, clipped});
        // The first byte chooses where the stream is cut, as the plotter's drain would.
        const size_t at = size ? data[0] % (size + 1) : 0;
        cut.feed(input.substr(0, at));
        cut.feed(input.substr(at));
        cut.finish();
        if (whole.pages().size() != cut.pages().size()) std::abort();
        for (size_t p = 0; p < whole.pages().size(); ++p) {
            if (whole.pages()[p].segments != cut.pages()[p].segments) std::abort();
            for (const Segment& s : whole.pages()[p].segments) {
                for (double v : {s.a.x, s.a.y, s.b.x, s.b.y}) {
                    if (!std::isfinite(v) || std::fabs(v) > HpglReader::kCoordinateLimit) std::abort();
                }
            }
        }
        drawn += render_svg(whole.pages());
    }
    kora::fuzz::show("", drawn, {});
    return 0;
}
