// A driver on the fake machine, served request by request as the resident loop would, with a
// plotter that answers the hard clip query and a user who answers the driver's waits.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/dispatch.h"
#include "core/models.h"
#include "core/state.h"
#include "fake_platform.h"

namespace kora::test {

inline constexpr const char* kInitTexts = "\x1b.I81;;17:\x1b.N;19:IN;SC;VS;";
inline constexpr const char* kModeQuestion = "\n\rLongplot(L) or Standard sheet(S)? <S> ";
inline constexpr const char* kSpoolPath = "$$lgplot.plt";
inline constexpr const char* kInkWait =
    "\n\r\n\r Waiting for dry ink. Hit 'C' to proceed.\n\r All other keystrokes ignored.\n\r";

// Model numbers of the menu.
constexpr int kPlain7475 = 1;
constexpr int kPageAdvance7550 = 2;
constexpr int kClipQuery7580 = 3;
constexpr int kRollFed = 6;
constexpr int kEncodedDxl = 9;

// Keys in `answers` appear only while the driver blocks for a key, never at a key test: the
// user answers a prompt, he does not type ahead.
class PlotFake : public FakePlatform {
public:
    std::string answers;
    int console_read_key() override {
        if (console_in.empty() && !answers.empty()) {
            console_in.push_back(answers.front());
            answers.erase(0, 1);
        }
        return FakePlatform::console_read_key();
    }
};

inline size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class PlotTest : public ::testing::Test {
protected:
    void SetUp() override { use_model(kPlain7475); }

    void use_model(int number) {
        fake = PlotFake{};
        st = DriverState{};
        st.sys = &fake;
        st.vector = 0x78;
        st.resident = 1;
        st.timeout_count = 100;
        apply_model(st, kModelTable[number - 1]);
    }

    void use_file_option(const char* name) {
        st.file_option = 1;
        std::snprintf(st.file_name, sizeof st.file_name, "%s", name);
        std::snprintf(st.out_path, sizeof st.out_path, "%s", name);
    }

    void use_millimetres() {
        st.mm_units = 1;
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

    PlotFake fake;
    DriverState st;
};

}  // namespace kora::test
