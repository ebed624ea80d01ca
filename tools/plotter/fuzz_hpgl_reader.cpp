// libFuzzer entry: any bytes, in pieces of any size, must leave finite strokes and no crash.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hpgl_reader.h"
#include "svg_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kora::plotter;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const bool clipped : {false, true}) {
        HpglReader reader(ReaderSetup{kDefaultClip, clipped});
        // The first byte chooses where the stream is cut, as the plotter's drain would.
        const size_t cut = size ? data[0] % (size + 1) : 0;
        reader.feed(input.substr(0, cut));
        reader.feed(input.substr(cut));
        reader.finish();
        for (const Page& page : reader.pages()) {
            for (const Segment& s : page.segments) {
                for (double v : {s.a.x, s.a.y, s.b.x, s.b.y}) {
                    if (!std::isfinite(v) || std::fabs(v) > HpglReader::kCoordinateLimit) std::abort();
                }
            }
        }
        (void)render_svg(reader.pages());
    }
    return 0;
}
