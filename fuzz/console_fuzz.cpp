// SPDX-License-Identifier: MIT
// Console lines and keys at every question: the command line and model menu of the
// installation, and a plot's mode, length and file questions, its link prompts (dead line,
// XOFF without XON, a plotter in LOCAL mode), the paper check and the ink wait.
//
// Input: scenario (even: installation, odd: a plot), model, options, faults, the command line
// (block, arguments split by NUL; installation only), then the console bytes.
#include <cstring>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "driver/install.h"
#include "core/models.h"
#include "fuzz_support.h"

namespace kora::fuzz {
namespace {

void install(const std::string& command_line, const std::string& console) {
    DriverState st;
    WatchingPlatform fake(st);
    st.sys = &fake;
    fake.type(console);
    fake.drives = 5;

    std::vector<std::string> args{"kora"};
    size_t start = 0;
    while (start <= command_line.size() && args.size() < 12) {
        size_t cut = command_line.find('\0', start);
        args.push_back(command_line.substr(start, cut == std::string::npos ? cut : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    const int status = install_driver(st, static_cast<int>(args.size()), argv.data());
    KORA_CHECK(status == kExitInstalled || status == kExitNotInstalled, "an exit code of neither kind");
    KORA_CHECK(st.resident == 0 || status == kExitInstalled, "a resident driver reported a failure");
    show(fake.console_out, fake.ports[0].tx, fake.files);
    check_state(st);
    KORA_CHECK(fake.live_files() == 0, "installation left a file open");
    KORA_CHECK(st.vector <= 0xFF, "vector beyond one byte");
    if (st.file_option != 0) KORA_CHECK(st.file_name[0] != '\0', "-F in force without a name");
}

void serve(DriverState& st, WatchingPlatform& fake, uint16_t code, uint16_t x = 0, uint16_t y = 0) {
    st.request = kora_request{code, x, y, 0x1234};
    const kora_request asked = st.request;
    serve_request(st);
    KORA_CHECK(std::memcmp(&st.request, &asked, sizeof asked) == 0, "a handler changed the request");
    check_state(st);
    if (code == KORA_END_PLOT || code == KORA_ABORT_PLOT) check_plot_closed(st, fake);
}

void plot(uint8_t model, uint8_t options, uint8_t faults, const std::string& console) {
    DriverState st;
    WatchingPlatform fake(st);
    st.sys = &fake;
    st.vector = 0x78;
    st.resident = 1;
    st.timeout_count = 40;
    apply_model(st, kModelTable[model % kModelCount]);
    apply_option_bits(st, options, "plot.plt");
    fake.type(console);

    auto& port = fake.ports[0];
    if ((faults & 0x01) != 0) port.send_results.assign(100000, false);  // a dead line
    if ((faults & 0x02) != 0) fake.plotter_sends("\x13");                 // XOFF, never XON
    if ((faults & 0x04) == 0) {
        // A plotter that answers its query; a silent one leaves the driver to the LOCAL prompt.
        fake.on_tx = [answered = std::string()](test::FakePlatform& f, uint16_t p, uint8_t b) mutable {
            answered = answered.substr(answered.size() >= 3 ? 1 : 0) + static_cast<char>(b);
            if (answered == "OH;") f.plotter_sends("-200,-200,900,700\r", 0, p);
        };
    }
    if ((faults & 0x08) != 0) fake.fail_reads = true;
    if ((faults & 0x10) != 0) fake.disk_room = 40;
    if ((faults & 0x20) != 0) {
        fake.unopenable = {"plot.plt", "$$lgplot.plt", "D:$$lgplot.plt"};
    }

    for (int round = 0; round < 2; ++round) {
        serve(st, fake, KORA_BEGIN_PLOT);
        serve(st, fake, KORA_SELECT_PEN, 2);
        serve(st, fake, KORA_MOVE, 100, 100);
        serve(st, fake, KORA_DRAW, 60000, 100);  // past every sheet: the paper check
        serve(st, fake, KORA_DRAW, 60000, 40000);
        serve(st, fake, KORA_PEN_UP);
        serve(st, fake, round == 0 ? KORA_END_PLOT : KORA_ABORT_PLOT);
    }
    show(fake.console_out, fake.ports[0].tx, fake.files);
}

}  // namespace
}  // namespace kora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kora::fuzz::Reader in(data, size);
    const uint8_t scenario = in.byte();
    const uint8_t model = in.byte();
    const uint8_t options = in.byte();
    const uint8_t faults = in.byte();
    const std::string command_line = in.block();
    const std::string console = in.rest();
    if ((scenario & 1) == 0) {
        kora::fuzz::install(command_line, console);
    } else {
        kora::fuzz::plot(model, options, faults, console);
    }
    return 0;
}
