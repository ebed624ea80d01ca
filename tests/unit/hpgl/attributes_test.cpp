// SPDX-License-Identifier: MIT
#include "hpgl/attributes.h"

#include <cstring>

#include <gtest/gtest.h>

#include "hpgl_fixture.h"

namespace kora::test {
namespace {

using AttributesTest = HpglTest;

// The host number indexes the table directly: 0 is the bare LT;, 1 to 6 carry a pattern number and
// a length, and 7 to 12 become -1 to -6 without a length. Host type 9, for instance, comes out as
// LT-3;.
TEST_F(AttributesTest, EveryHostLineTypeHasItsInstruction) {
    const char* const expected[] = {
        "LT;",      "LT1,.5;", "LT2,1.;", "LT3,1.;", "LT4,2.;", "LT5,2.;", "LT6,2.;",
        "LT-1;",    "LT-2;",   "LT-3;",   "LT-4;",   "LT-5;",   "LT-6;",
    };
    for (uint16_t n = 0; n <= 12; ++n) {
        SCOPED_TRACE(n);
        // A fresh state for each number keeps one line type from affecting the text expected of
        // the next.
        begin_state(kModel7475);
        serve({LineType(n)});
        EXPECT_EQ(texts(), Texts{expected[n]});
    }
}

TEST_F(AttributesTest, NumbersOutsideTheModelsLimitsAreIgnored) {
    struct Case {
        int model;
        kora_request request;
        const char* sent;  // nullptr: nothing at all
    };
    // Each limit is tried from both sides, and the same number can pass on one model and fail on
    // another: pen 8 is refused by the six-pen model but sent by the ColorPro. Read as signed,
    // 0xFFFF is -1 and 0x8000 is -32768, so both fall below the lower bound.
    const Case cases[] = {
        // Pens: 1 to max_pen, the host word read as signed.
        {kModel7475, Pen(0), nullptr},
        {kModel7475, Pen(1), "SP1;"},
        {kModel7475, Pen(6), "SP6;"},
        {kModel7475, Pen(7), nullptr},
        {kModel7475, Pen(0xFFFF), nullptr},
        {kModel7475, Pen(0x8000), nullptr},
        {kModel7475, Pen(0x7FFF), nullptr},
        {kModelColorPro, Pen(8), "SP8;"},
        {kModelColorPro, Pen(9), nullptr},
        // Speeds: 1 to max_speed.
        {kModel7475, Speed(0), nullptr},
        {kModel7475, Speed(1), "VS,1;"},
        {kModel7475, Speed(38), "VS,38;"},
        {kModel7475, Speed(39), nullptr},
        {kModel7475, Speed(0xFFFF), nullptr},
        {kModelDraftProDxl, Speed(80), "VS,80;"},
        {kModelDraftProDxl, Speed(81), nullptr},
        // Line types: 0 to max_line_type.
        {kModel7475, LineType(0), "LT;"},
        {kModel7475, LineType(12), "LT-6;"},
        {kModel7475, LineType(13), nullptr},
        {kModel7475, LineType(0xFFFF), nullptr},
        {kModel7475, LineType(0x8000), nullptr},
        {kModelColorPro, LineType(6), "LT6,2.;"},
        {kModelColorPro, LineType(7), nullptr},
        {kModelColorPro, LineType(12), nullptr},
        {kModelColorPro, LineType(0xFFFF), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " request " << c.request.code
                                          << " number " << c.request.x);
        begin_state(c.model);
        st.encoded_open = 0;  // the closing ";" is tested on its own
        serve({c.request});
        // A refused request must leave an empty list, so even an empty text sent for it would fail
        // here.
        EXPECT_EQ(texts(), c.sent != nullptr ? Texts{c.sent} : Texts{});
    }
}

TEST_F(AttributesTest, AnAcceptedRequestClosesAnOpenEncodedInstructionFirst) {
    struct Case {
        kora_request request;
        const char* instruction;
    };
    const Case cases[] = {
        {Pen(8), "SP8;"},
        {Speed(80), "VS,80;"},
        {LineType(0), "LT;"},
        {LineType(7), "LT-1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction);
        begin_state(kModelDraftProDxl);
        // The same request goes in twice to show that the close happens once: the first finds the
        // instruction open and sends ";", the second finds it closed and sends its own text alone.
        serve({c.request, c.request});
        EXPECT_EQ(texts(), (Texts{";", c.instruction, c.instruction}));
        EXPECT_EQ(st.encoded_open, 0);

        // Stopped output still closes it, so that the next draw reopens it.
        begin_state(kModelDraftProDxl);
        st.output_stopped = 1;
        serve({c.request});
        EXPECT_TRUE(texts().empty());
        EXPECT_EQ(st.encoded_open, 0);
    }
}

TEST_F(AttributesTest, OnlyEncodedModelsSendTheClosingSemicolon) {
    begin_state(kModel7475);
    st.encoded_open = 1;  // stale, as another model's plot could leave it
    // The close must depend on the model as well as on the flag. With the flag alone deciding, a
    // stray ";" would come before SP2; here.
    serve({Pen(2), Speed(3), LineType(4)});
    EXPECT_EQ(texts(), (Texts{"SP2;", "VS,3;", "LT4,2.;"}));
}

// The command buffer holds different leftover text before each of the three kinds of request, so a
// generator that appended without starting the buffer afresh would send the leftover in front of
// its own instruction.
TEST_F(AttributesTest, WhatAnotherUserLeftInTheCommandBufferIsNotSent) {
    begin_state(kModel7475);
    std::strcpy(st.cmd, "3,4;");
    serve({Pen(2)});
    std::strcpy(st.cmd, "PA1,1");
    serve({Speed(10)});
    std::strcpy(st.cmd, "junk");
    serve({LineType(3)});
    EXPECT_EQ(texts(), (Texts{"SP2;", "VS,10;", "LT3,1.;"}));
}

}  // namespace
}  // namespace kora::test
