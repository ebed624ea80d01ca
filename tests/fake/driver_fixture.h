// SPDX-License-Identifier: MIT
// The one driver fixture: a driver state wired to a fresh fake machine, with a model chosen by
// its menu number, served request by request as the resident loop would, with a plotter that
// answers the hard clip query and a user who answers the driver's waits.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/models.h"
#include "core/state.h"
#include "driver/dispatch.h"
#include "fake_platform.h"

namespace kora::test {

// Menu numbers of the models whose limits and forms the tests need.
constexpr int kModel7475 = 1;         // 1021 units, pens 6, speed 38, line types 12
constexpr int kModel7550 = 2;         // page advance
constexpr int kModel7580 = 3;         // hard clip query
constexpr int kModelRollFed = 6;      // LongPlot
constexpr int kModelColorPro = 7;     // pens 8, speed 40, line types 6
constexpr int kModelDraftProDxl = 9;  // encoded polylines, pens 8, speed 80, line types 12

inline constexpr const char* kInitTexts = "\x1b.I81;;17:\x1b.N;19:IN;SC;VS;";
inline constexpr const char* kModeQuestion = "\n\rLongplot(L) or Standard sheet(S)? <S> ";
inline constexpr const char* kSpoolPath = "$$lgplot.plt";
inline constexpr const char* kInkWait =
    "\n\r\n\r Waiting for dry ink. Hit 'C' to proceed.\n\r All other keystrokes ignored.\n\r";

inline size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    void reset(int model_number = kModel7475) {
        fake = FakePlatform{};
        st = DriverState{};
        st.sys = &fake;
        st.vector = 0x78;
        st.resident = true;
        st.timeout_count = 100;
        apply_model(st, kModelTable[model_number - 1]);
    }

    // Points the output at a scratch file, so that every text sent arrives in
    // fake.file_writes as a piece of its own.
    void capture_texts() {
        st.out_file = fake.file_open("capture.plt", FileMode::Write, false);
        st.to_file = true;
        fake.file_writes.clear();
    }
    std::vector<std::string> texts() { return fake.take_file_writes(); }

    void use_file_option(const char* name) {
        st.file_option = true;
        std::snprintf(st.file_name, sizeof st.file_name, "%s", name);
        std::snprintf(st.out_path, sizeof st.out_path, "%s", name);
    }

    void use_millimetres() {
        st.mm_units = true;
        st.longplot_min = 1625;
        st.longplot_max = 15240;
    }

    // After each "OH;" the plotter sends `answer` (its CR included).
    void plotter_answers_clip(const std::string& answer) {
        fake.on_tx = [answer](FakePlatform& f, uint16_t port, uint8_t byte) {
            const std::string& tx = f.ports[port].tx;
            if (byte == ';' && tx.size() >= 3 && tx.compare(tx.size() - 3, 3, "OH;") == 0)
                f.plotter_sends(answer, 0, port);
        };
    }
    // The roll-fed model's whole width: a = 23784, b = 17685, so origin (23784, 17085).
    void roll_fed_plotter() { plotter_answers_clip("-23784,-17685,23784,17685\r"); }

    void request(uint16_t code, uint16_t x = 0, uint16_t y = 0) {
        st.request = kora_request{code, x, y, 0};
        dispatch_request(st);
    }
    void begin(const std::string& typed = "") {
        fake.type(typed);
        request(KORA_BEGIN_PLOT);
    }
    // A move and a draw: the plot uses its page.
    void draw_line() {
        request(KORA_MOVE, 100, 100);
        request(KORA_DRAW, 200, 200);
    }

    std::string tx() { return fake.take_tx(0); }
    std::string console() { return fake.take_console(); }

    void expect_no_file_left_open() { EXPECT_EQ(fake.open_count(), 0); }
    void expect_no_spool_left() {
        EXPECT_FALSE(fake.exists(kSpoolPath));
        EXPECT_FALSE(fake.exists(std::string("D:") + kSpoolPath));
        expect_no_file_left_open();
    }

    FakePlatform fake;
    DriverState st;
};

}  // namespace kora::test
