// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "core/models.h"
#include "driver/install.h"
#include "driver_fixture.h"

namespace kora::test {
namespace {

// Drives choose_model with typed answers and checks the number of prompts and the model values
// copied into DriverState. SetUp clears the state after the base fixture's own set-up, so a field
// still at zero after a cancel shows that nothing was copied; the tests also call it themselves
// between choices. One test passes a small table of its own, the others use kModelTable.
class ModelMenuTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        st = DriverState{};
        st.sys = &fake;
    }
    int prompts() const {
        int n = 0;
        const std::string& out = fake.console_out;
        for (size_t at = 0; (at = out.find("\n\rEnter selection: ", at)) != std::string::npos; ++at) ++n;
        return n;
    }
};

TEST_F(ModelMenuTest, AnswerSelectsRowOrRepromptsOrCancels) {
    struct Case {
        // In "11\n0\n-1\n3\n" the first three answers lie outside 1 to 10, so 3 is taken at the
        // fourth prompt. 65537 is 0x10001, whose low 16 bits are 1. An empty line is a bad answer,
        // not a cancel: "99\n\n-5\n" is asked four times, the last meeting the end of input.
        const char* typed;
        int model;  // 0: installation canceled
        int prompts;
    } cases[] = {
        {"10\n", 10, 1},
        {"11\n0\n-1\n3\n", 3, 4},
        {"   7\n", 7, 1},
        {"3abc\n", 3, 1},
        {"seven\n+2\n", 2, 2},
        {"65537\n", 1, 1},  // the number rule keeps the low 16 bits
        {"\x03x\n4\n", 4, 2},  // Ctrl-C cancels only as the whole line
        {"\x03\n5\n", 0, 1},
        {"", 0, 1},
        {"11\n", 0, 2},        // input ends after a bad answer: nobody is left to ask
        {"99\n\n-5\n", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
        SetUp();
        fake.type(c.typed);
        bool chosen = choose_model(st, kModelTable, kModelCount);
        EXPECT_EQ(prompts(), c.prompts);
        if (c.model == 0) {
            EXPECT_FALSE(chosen);
            const std::string tail = "\n\rEnter selection: \n\rInstallation Canceled. Exiting.";
            const std::string& out = fake.console_out;
            ASSERT_GE(out.size(), tail.size());
            EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
            EXPECT_EQ(st.model_flags, 0);
            EXPECT_EQ(st.area_x, 0);
            continue;
        }
        ASSERT_TRUE(chosen);
        // The menu counts from 1, the table from 0.
        const PlotterModel& m = kModelTable[c.model - 1];
        EXPECT_EQ(st.model_flags, m.flags);
        EXPECT_EQ(st.area_x, m.area_x);
        EXPECT_EQ(st.area_y, m.area_y);
        EXPECT_EQ(st.units_x, m.units_x);
        EXPECT_EQ(st.max_speed, m.max_speed);
        // Nothing follows the prompt that got the answer.
        const std::string& out = fake.console_out;
        // 19 is the length of the prompt, its LF CR included.
        EXPECT_EQ(out.substr(out.size() - 19), "\n\rEnter selection: ");
    }
}

TEST_F(ModelMenuTest, ChosenRowsCarryTheirCapabilities) {
    fake.type("6\n");
    ASSERT_TRUE(choose_model(st, kModelTable, kModelCount));
    EXPECT_EQ(st.model_flags, 0x4447);
    EXPECT_EQ(st.area_x, 47568);

    // Clears the first choice, so the values below can come only from row 7.
    SetUp();
    fake.type("7\n");
    ASSERT_TRUE(choose_model(st, kModelTable, kModelCount));
    EXPECT_EQ(st.max_line_type, 6);
    EXPECT_EQ(st.max_pen, 8);
}

TEST_F(ModelMenuTest, ListsAnyTableAndWidensLimitsWithTheirSign) {
    // -128 and 127 are the ends of a signed 8-bit range; widened without sign, -3 would arrive as
    // 253 and -128 as 128.
    const PlotterModel table[] = {
        {"Alpha", 100, 200, 1016, 1021, 0x0800, -3, 127, -128},
        {"Beta", 1, 2, 3, 4, 5, 6, 7, 8},
    };
    // Two rows make 3 out of range, so the limit comes from the count passed in.
    fake.type("3\n1\n");
    ASSERT_TRUE(choose_model(st, table, 2));
    EXPECT_EQ(fake.console_out,
              "\n\n\rSupported models\n\r  1.  Alpha\n\r  2.  Beta\n\r  "
              "\n\rEnter selection: \n\rEnter selection: ");
    EXPECT_EQ(st.max_pen, -3);
    EXPECT_EQ(st.max_speed, 127);
    EXPECT_EQ(st.max_line_type, -128);
    EXPECT_EQ(st.units_y, 1021);
}

TEST_F(ModelMenuTest, AStaleWorkBufferDoesNotAnswerAtEndOfInput) {
    // cmd is shared: a number left there by earlier work must not pass for an answer.
    std::snprintf(st.cmd, sizeof st.cmd, "4");
    EXPECT_FALSE(choose_model(st, kModelTable, kModelCount));
    EXPECT_EQ(st.model_flags, 0);
}

}  // namespace
}  // namespace kora::test
