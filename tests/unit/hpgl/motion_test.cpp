// SPDX-License-Identifier: MIT
#include "hpgl/motion.h"

#include <gtest/gtest.h>

#include "hpgl_fixture.h"

namespace kora::test {
namespace {

using MotionTest = HpglTest;

// The expected texts are compared piece by piece, so both the wording and the way output is split
// into separate sends are fixed.
struct SequenceCase {
    const char* name;
    std::vector<kora_request> requests;
    Texts expected;
};

// The mnemonic depends on whether the pen has to change: PD or PU when it does, PA when it is
// already right. Draw, move, move therefore gives PD1,2, PU3,4, PA5,6. Motions carry no ";"
// because the next mnemonic ends them, while a lift has no coordinates and ends itself.
TEST_F(MotionTest, StandardFormFollowsThePenAcrossRequests) {
    const SequenceCase cases[] = {
        {"first move of a plot continues the opening pen-up move",
         {Move(10, 20)}, {"PA10,20"}},
        {"first draw lowers the pen, further draws continue",
         {Draw(10, 20), Draw(30, 40), Draw(50, 60)}, {"PD10,20", "PA30,40", "PA50,60"}},
        {"move after a draw raises the pen, a second move continues",
         {Draw(1, 2), Move(3, 4), Move(5, 6), Draw(7, 8), Draw(9, 10)},
         {"PD1,2", "PU3,4", "PA5,6", "PD7,8", "PA9,10"}},
        {"lift is its own terminated instruction",
         {Draw(1, 2), Lift(), Draw(3, 4)}, {"PD1,2", "PU;", "PD3,4"}},
        {"lift with the pen already up sends nothing",
         {Lift(), Move(1, 1), Draw(2, 2), Lift(), Lift(), Move(3, 3)},
         {"PA1,1", "PD2,2", "PU;", "PA3,3"}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        begin_state(kModel7475);
        serve(c.requests);
        EXPECT_EQ(texts(), c.expected);
    }
}

TEST_F(MotionTest, StandardFormWritesTheSignedDifferenceFromTheOrigin) {
    struct Case {
        int16_t origin_x, origin_y;
        uint16_t x, y;
        const char* expected;
    };
    // The difference is taken modulo 2^16 and then read as signed. For example, 32700 - (-100) =
    // 32800 is written as 32800 - 65536 = -32736, and host 65535 with origin 0 is written as -1.
    const Case cases[] = {
        {0, 0, 0, 0, "PA0,0"},
        {0, 0, 32767, 32767, "PA32767,32767"},
        {0, 0, 32768, 65535, "PA-32768,-1"},
        {100, 200, 50, 250, "PA-50,50"},
        {100, 200, 100, 200, "PA0,0"},
        {-100, -1, 32700, 32767, "PA-32736,-32768"},  // the difference wraps past 32767
        {32767, 0, 0, 65535, "PA-32767,-1"},
        {-32768, 1, 0, 0, "PA-32768,-1"},
        {1, -32768, 0, 32767, "PA-1,-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        begin_state(kModel7475);
        st.origin_x = c.origin_x;
        st.origin_y = c.origin_y;
        // A single move is enough, since the pen starts up and the text is then PA with just the
        // two differences.
        serve({Move(c.x, c.y)});
        EXPECT_EQ(texts(), Texts{c.expected});
    }
}

TEST_F(MotionTest, LongPlotFormSpoolsHostCoordinatesAndTheirLargest) {
    struct Case {
        const char* name;
        std::vector<kora_request> requests;
        Texts expected;
        uint16_t max_x, max_y;
    };
    // The two maxima are kept separately and may come from different points: in the second case 9
    // is from 9,1 and 8 from 7,8. They are compared as unsigned numbers; read as signed, 65535
    // would count as -1 and the later 2 would win.
    const Case cases[] = {
        {"first move continues, every instruction terminated",
         {Move(10, 20)}, {"PA10,20;"}, 10, 20},
        {"pen changes and points are separate texts",
         {Move(1, 2), Draw(3, 4), Draw(5, 6), Move(7, 8), Move(9, 1)},
         {"PA1,2;", "PD;", "PA3,4;", "PA5,6;", "PU;", "PA7,8;", "PA9,1;"}, 9, 8},
        {"coordinates above 32767 stay unsigned and raise the largest",
         {Move(40000, 32768), Draw(65535, 1), Draw(2, 2)},
         {"PA40000,32768;", "PD;", "PA65535,1;", "PA2,2;"}, 65535, 32768},
        {"a lift is spooled, the largest stays",
         {Draw(500, 600), Lift(), Lift(), Move(1, 1)},
         {"PD;", "PA500,600;", "PU;", "PA1,1;"}, 500, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plot mode 1 selects the spooled form, where a pen change is a text of its own and each
        // point is a terminated PA with unsigned coordinates.
        begin_state(kModelRollFed, 1);
        st.origin_x = 300;  // the replay places the plot; the spool ignores the origin
        st.origin_y = -5;
        serve(c.requests);
        EXPECT_EQ(texts(), c.expected);
        EXPECT_EQ(st.max_x, c.max_x);
        EXPECT_EQ(st.max_y, c.max_y);
    }
}

TEST_F(MotionTest, OnlyMovesAndDrawsMarkThePageUsedInEveryForm) {
    struct Form {
        const char* name;
        int model;
        uint8_t plot_mode;
    };
    const Form forms[] = {
        {"standard", kModel7475, 0},
        {"LongPlot", kModelRollFed, 1},
        {"encoded", kModelDraftProDxl, 0},
    };
    struct Case {
        const char* name;
        std::vector<kora_request> requests;
        uint16_t page_used;
    };
    // Requests that make no mark and reach no point must leave the page unused, while a single
    // move is enough to count as use, even with nothing drawn.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"lifts alone", {Lift(), Lift()}, 0},
        {"pen, speed and line type alone", {Pen(2), Speed(5), LineType(1)}, 0},
        {"a move", {Move(5, 5)}, 1},
        {"a draw", {Draw(5, 5)}, 1},
    };
    for (const Form& f : forms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            // Starting over for each pairing returns page_used to 0, so a move in one case cannot
            // make a later one pass.
            begin_state(f.model, f.plot_mode);
            st.pen_state = kPenDown;  // so that the lifts are sent
            serve(c.requests);
            EXPECT_EQ(st.page_used, c.page_used);
        }
    }
}

TEST_F(MotionTest, MotionsBeforeAnyPlotFindThePenUnknown) {
    // pen_state 0: both pen operations report a change.
    reset(kModel7475);
    // begin_state is left out on purpose here, because it would set the pen up and the first move
    // would then send PA1,2. With the pen unknown, the move must say PU to be sure of it.
    capture_texts();
    serve({Move(1, 2)});
    EXPECT_EQ(texts(), Texts{"PU1,2"});
    EXPECT_EQ(st.pen_state, 1);

    // The move above left the pen known to be up, so the state is reset to make it unknown again
    // before the draw.
    reset(kModel7475);
    capture_texts();
    serve({Draw(1, 2)});
    EXPECT_EQ(texts(), Texts{"PD1,2"});
    EXPECT_EQ(st.pen_state, 2);

    // From an unknown pen even a lift has to be sent, although one with the pen known to be up
    // sends nothing.
    reset(kModel7475);
    capture_texts();
    serve({Lift()});
    EXPECT_EQ(texts(), Texts{"PU;"});
    EXPECT_EQ(st.pen_state, 1);
    // The lift changed the pen state but reached no point, so the page still counts as unused.
    EXPECT_EQ(st.page_used, 0);
}

// A stopped plot sends nothing, but the pen and the plot's bookkeeping move on exactly as if
// it had been sent, so that the rest of the plot stays consistent.
TEST_F(MotionTest, StoppedOutputKeepsTheStateMovingInEveryForm) {
    struct Form {
        const char* name;
        int model;
        uint8_t plot_mode;
    };
    const Form forms[] = {
        {"standard", kModel7475, 0},
        {"LongPlot", kModelRollFed, 1},
        {"encoded", kModelDraftProDxl, 0},
    };
    // The plot passes through the transitions that change bookkeeping: coordinates above 32767, a
    // draw after a lift, a pen selection that closes the encoded instruction, a move that reopens
    // it, and a lift at the end. In the LongPlot form the largest values come from different
    // points, 65535 from the draw and 40000 from the move.
    const std::vector<kora_request> plot = {Move(100, 40000), Draw(65535, 3), Lift(),
                                            Draw(7, 8),      Pen(2),          Move(9, 9),
                                            Draw(1, 1),      Lift()};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        begin_state(f.model, f.plot_mode);
        serve(plot);
        // The whole state is copied now because the second begin_state resets st, and the copy is
        // what the stopped run is measured against.
        const DriverState sent = st;
        // Without this check, a run that sent nothing in either pass would match itself and prove
        // nothing.
        ASSERT_FALSE(texts().empty());

        begin_state(f.model, f.plot_mode);
        // The flag is set after begin_state, so both runs start from the same state and differ in
        // this one field.
        st.output_stopped = 1;
        serve(plot);
        EXPECT_TRUE(texts().empty());
        EXPECT_EQ(st.pen_state, sent.pen_state);
        EXPECT_EQ(st.page_used, sent.page_used);
        EXPECT_EQ(st.max_x, sent.max_x);
        EXPECT_EQ(st.max_y, sent.max_y);
        // A generator that returned early when output is stopped would fail from here on in the
        // encoded form: the open flag, the last motion and the last point must advance even though
        // no pair was sent.
        EXPECT_EQ(st.encoded_open, sent.encoded_open);
        EXPECT_EQ(st.last_motion, sent.last_motion);
        EXPECT_EQ(st.pe_last_x, sent.pe_last_x);
        EXPECT_EQ(st.pe_last_y, sent.pe_last_y);
    }
}

}  // namespace
}  // namespace kora::test
