// SPDX-License-Identifier: MIT
#include "estimate/estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "core/models.h"
#include "core/state.h"
#include "drawing/hpgl/interpreter.h"
#include "drawing/motion/line_model.h"
#include "drawing/motion/motion.h"
#include "driver/dispatch.h"

namespace kora::estimate {

namespace {

// The hard clip a plotter of the model answers: its area centred on the origin, as the
// roll-fed DraftMaster's (kora-plotter's own default) is.
hpgl::Window clip_of(const PlotterModel& m) {
    return {-double(m.area_x / 2), -double(m.area_y / 2), double(m.area_x / 2), double(m.area_y / 2)};
}

// A machine whose serial line takes every byte at once and keeps it, whose plotter answers
// "OH;" and never says XOFF, and whose console answers "S" (a standard sheet) to whatever it
// is asked. Nothing is written to a file.
class CapturePlatform final : public Platform {
public:
    explicit CapturePlatform(const hpgl::Window& clip) {
        char text[64];
        std::snprintf(text, sizeof text, "%d,%d,%d,%d\r", int(clip.x1), int(clip.y1), int(clip.x2), int(clip.y2));
        clip_answer_ = text;
    }
    std::string sent;

    void console_put(uint8_t) override {}
    void console_echo(uint8_t) override {}
    int console_read_key() override { return 27; }  // ESC: a prompt here would be a fault of ours
    bool console_key_waiting() override { return false; }
    int console_read_line(char* buf, size_t cap) override {
        if (cap < 2) return -1;
        std::strcpy(buf, "S");
        return 1;
    }
    bool console_input_ended() override { return false; }
    bool host_claim(uint16_t) override { return false; }
    bool host_exchange(uint16_t, kora_request&) override { return false; }

    bool serial_init(uint16_t, char*, size_t) override { return true; }
    uint8_t serial_status(uint16_t) override { return answer_.empty() ? 0 : kLineDataReady; }
    bool serial_await(uint16_t, uint32_t) override { return !answer_.empty(); }
    uint8_t serial_receive(uint16_t) override {
        if (answer_.empty()) return 0;
        const auto b = static_cast<uint8_t>(answer_.front());
        answer_.pop_front();
        return b;
    }
    bool serial_send(uint16_t, uint8_t byte) override {
        sent.push_back(static_cast<char>(byte));
        if (byte == ';' && sent.size() >= 3 && sent.compare(sent.size() - 3, 3, "OH;") == 0) {
            answer_.insert(answer_.end(), clip_answer_.begin(), clip_answer_.end());
        }
        return true;
    }
    int serial_send_burst(uint16_t port, const uint8_t* data, size_t n, bool stop_at_input) override {
        if (stop_at_input && !answer_.empty()) return 0;
        for (size_t i = 0; i < n; ++i) serial_send(port, data[i]);
        return static_cast<int>(n);
    }

    uint8_t timer_tick() override { return static_cast<uint8_t>(++tick_); }
    char current_drive() override { return 'C'; }
    int drive_count() override { return 26; }
    void drive_error(char, char* why, size_t cap) override {
        if (cap > 0) why[0] = '\0';
    }
    FileHandle file_open(const char*, FileMode, bool) override { return kNoFile; }
    void file_error(char* why, size_t cap) override {
        if (cap > 0) why[0] = '\0';
    }
    bool file_write(FileHandle, const uint8_t*, size_t) override { return false; }
    long file_read(FileHandle, uint8_t*, size_t) override { return -1; }
    bool file_rewind(FileHandle) override { return false; }
    bool file_close(FileHandle) override { return true; }
    bool file_remove(const char*) override { return false; }

private:
    std::string clip_answer_;
    std::deque<char> answer_;
    unsigned tick_ = 0;
};

const PlotterModel& model_row(int model) { return kModelTable[std::clamp(model, 1, kModelCount) - 1]; }

}  // namespace

std::string driver_output(const std::vector<kora_request>& requests, int model, std::vector<size_t>* marks) {
    const PlotterModel& row = model_row(model);
    CapturePlatform machine(clip_of(row));
    static_assert(sizeof(DriverState) < 4096, "on the stack");
    DriverState st;
    st.sys = &machine;
    st.vector = 0x78;
    st.resident = true;
    st.timeout_count = 100;
    apply_model(st, row);
    for (const kora_request& r : requests) {
        st.request = r;
        serve_request(st);
        if (marks) marks->push_back(machine.sent.size());
    }
    return machine.sent;
}

Estimate estimate_plot(const std::vector<kora_request>& requests, int model) {
    Estimate e;
    std::vector<size_t> marks;
    const std::string bytes = driver_output(requests, model, &marks);
    bool drawing = false;
    for (const kora_request& r : requests) {
        if (r.code == KORA_DRAW && !drawing) ++e.strokes;
        if (r.code == KORA_DRAW || r.code == KORA_MOVE || r.code == KORA_PEN_UP || r.code == KORA_SELECT_PEN ||
            r.code == KORA_BEGIN_PLOT || r.code == KORA_END_PLOT || r.code == KORA_ABORT_PLOT) {
            drawing = r.code == KORA_DRAW;
        }
    }
    motion::Motion mechanism(motion::mechanics_of(model));
    hpgl::Interpreter interpreter(mechanism, hpgl::Setup{clip_of(model_row(model))});
    const motion::LineSetup line;
    const motion::PlotTime t = motion::play_in_time(bytes, line, motion::reader_of(interpreter), mechanism, marks);
    e.pen_down_mm = mechanism.stats().pen_down_mm;
    e.pen_up_mm = mechanism.stats().pen_up_mm;
    e.pen_changes = mechanism.stats().pen_changes;
    e.bytes = bytes.size();
    e.line_seconds = double(bytes.size()) / line.chars_per_second;
    e.seconds = t.seconds;
    e.after = t.marks;
    return e;
}

double time_left(size_t done, size_t total, double since_first, const std::vector<double>& after, double end) {
    if (done <= 1 || done >= total) return std::nan("");
    double left = since_first / double(done - 1) * double(total - done);
    // The estimate's time from the first answer to this one against the real one gives the
    // pace; what it has still to go at that pace is the time left. Requests answered from
    // the buffer in no estimated time give no pace yet.
    if (after.size() == total) {
        const double gone = after[done - 1] - after[0];
        if (gone > 0.5) left = since_first / gone * std::fmax(0, end - after[done - 1]);
    }
    return left;
}

}  // namespace kora::estimate
