// SPDX-License-Identifier: MIT
// The request stream of a host, on every model and option set, with the console and the
// plotter's answers also taken from the input.
//
// Input: model, options, time-out count, send-failure pattern (16 bits, one per early send
// attempt), console bytes (block), plotter bytes (block: chunks split by 0xFF, the first there
// from the start, each further one released when the driver has sent "OH;"), then the requests,
// 8 bytes each; a partial last request is dropped, as a host that hangs up mid-request.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "core/models.h"
#include "fuzz_support.h"

namespace kora::fuzz {
namespace {

constexpr const char* kFileNames[] = {
    "plot.plt",
    "D:out.hgl",
    "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk",  // 63, the most
};

class StreamPlatform : public WatchingPlatform {
public:
    explicit StreamPlatform(const DriverState& st) : WatchingPlatform(st), st_(st) {}

    std::deque<std::string> answers;  // released one by one after each "OH;"
    std::vector<kora_request> served;

    void release_answer(uint16_t port) {
        if (answers.empty()) return;
        plotter_sends(answers.front(), 0, port);
        answers.pop_front();
    }

    bool serial_send(uint16_t port, uint8_t byte) override {
        bool ok = WatchingPlatform::serial_send(port, byte);
        if (ok) {
            last3_ = last3_.substr(last3_.size() == 3 ? 1 : 0) + static_cast<char>(byte);
            if (last3_ == "OH;") release_answer(port);
        }
        return ok;
    }

    bool host_exchange(uint16_t vector, kora_request& request) override {
        KORA_CHECK(vector == st_.vector, "exchange on another vector");
        if (!served.empty()) {
            const kora_request& asked = served.back();
            KORA_CHECK(request.code == asked.code && request.x == asked.x && request.y == asked.y &&
                           request.spare == asked.spare,
                       "reply is not the request");
            check_state(st_);
            if (asked.code == KORA_END_PLOT || asked.code == KORA_ABORT_PLOT) check_plot_closed(st_, *this);
        }
        bool more = FakePlatform::host_exchange(vector, request);
        if (more) served.push_back(request);
        return more;
    }

private:
    const DriverState& st_;
    std::string last3_;
};

}  // namespace
}  // namespace kora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kora;
    using namespace kora::fuzz;
    Reader in(data, size);
    const uint8_t model = in.byte();
    const uint8_t options = in.byte();
    const uint8_t timeout = in.byte();
    const uint16_t send_failures = in.u16();
    const std::string console = in.block();
    const std::string plotter = in.block();

    DriverState st;
    StreamPlatform fake(st);
    st.sys = &fake;
    st.vector = 0x78;
    st.resident = 1;
    st.timeout_count = timeout;
    apply_model(st, kModelTable[model % kModelCount]);
    apply_option_bits(st, options, kFileNames[(model / kModelCount) % 3]);
    st.com_port = (options & 0x40) != 0 ? 1 : 0;
    if ((options & 0x80) != 0) fake.serial_ok = false;

    for (int i = 0; i < 16; ++i) fake.ports[st.com_port].send_results.push_back(((send_failures >> i) & 1) == 0);
    fake.type(console);
    size_t start = 0;
    for (;;) {
        size_t cut = plotter.find('\xff', start);
        fake.answers.push_back(plotter.substr(start, cut == std::string::npos ? cut : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    fake.release_answer(st.com_port);

    while (in.left() >= 8) {
        uint16_t w[4];
        for (uint16_t& word : w) word = in.u16();
        fake.queue(w[0], w[1], w[2], w[3]);
    }
    const size_t asked = fake.requests.size();

    request_loop(st);
    show(fake.console_out, fake.ports[st.com_port].tx, fake.files);

    KORA_CHECK(fake.replies.size() == asked, "a request went unanswered");
    check_state(st);
    // Unloading leaves no spool file and no open file behind, whatever the host left unfinished.
    check_plot_closed(st, fake);
    return 0;
}
