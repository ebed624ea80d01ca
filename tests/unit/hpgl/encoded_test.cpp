// SPDX-License-Identifier: MIT
#include "hpgl/encoded.h"

#include <gtest/gtest.h>

#include "hpgl_fixture.h"

namespace kora::test {
namespace {

using EncodedTest = HpglTest;

// Reads one number of the seven-bit format back, independently of how it was written.
bool decode_number(const std::string& text, int64_t& value) {
    // The number is packed as twice its magnitude plus a sign bit, in five-bit digits with the
    // lowest first. "Ge" gives 71 - 63 = 8 and 101 - 95 = 6, so 8 + 6 * 32 = 200, which is +100.
    // Sixty-four bits are needed because INT32_MIN packs to 2^32 + 1.
    uint64_t u = 0;
    int shift = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        const bool last = i + 1 == text.size();
        // The last digit uses characters 95 to 126 and the others 63 to 94. The ranges do not
        // overlap, so a terminating character in the middle or a missing one at the end is
        // rejected.
        if (last ? (c < 95 || c > 126) : (c < 63 || c > 94)) return false;
        u |= static_cast<uint64_t>(c - (last ? 95 : 63)) << shift;
        shift += 5;
    }
    // The loop rejects nothing when the text is empty, and without this check it would read as 0.
    if (text.empty()) return false;
    // Bit 0 is the sign and the rest is the magnitude: "b" gives 98 - 95 = 3, which is -1.
    value = (u & 1) != 0 ? -static_cast<int64_t>(u >> 1) : static_cast<int64_t>(u >> 1);
    return true;
}

TEST_F(EncodedTest, NumbersComeOutDigitByDigitLowestFirst) {
    struct Case {
        int32_t value;
        const char* text;
    };
    // The pairs around 15 and 16, and 511 and 512, sit where a digit is added: 15 packs to 30 and
    // fits one digit, 16 packs to 32 and needs two, 511 packs to 1022 and fits two, 512 packs to
    // 1024 and needs three.
    const Case cases[] = {
        {0, "_"},        {1, "a"},         {-1, "b"},         {15, "}"},
        {-15, "~"},      {16, "?`"},       {-16, "@`"},       {100, "Ge"},
        {-100, "He"},    {200, "Ok"},      {-300, "Xq"},      {511, "]~"},
        {512, "??`"},    {65535, "]^^b"},  {-65535, "^^^b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        begin_state(kModelDraftProDxl);
        encode_number(st, c.value);
        EXPECT_EQ(texts(), Texts{c.text});
    }
}

TEST_F(EncodedTest, EveryDeltaOfTheUnsignedRangeReadsBackFromOneShortText) {
    begin_state(kModelDraftProDxl);
    for (int32_t v = -65535; v <= 65535; ++v) {
        encode_number(st, v);
        // The state is begun once for the whole loop, so this relies on texts() handing over only
        // what was sent since its previous call.
        const Texts sent = texts();
        ASSERT_EQ(sent.size(), 1u) << v;
        ASSERT_GE(sent[0].size(), 1u) << v;
        // The largest packed value is 2 * 65535 + 1 = 131071, which takes 17 bits and so four
        // five-bit digits.
        ASSERT_LE(sent[0].size(), 4u) << v;
        int64_t back = 0;
        ASSERT_TRUE(decode_number(sent[0], back)) << v << " as " << sent[0];
        ASSERT_EQ(back, v) << sent[0];
    }
}

TEST_F(EncodedTest, NumbersBeyondTheCoordinateRangeStillReadBack) {
    // INT32_MIN is the hard case: its magnitude does not fit a signed 32-bit number, and its
    // packed form takes 33 bits, or seven digits.
    for (int32_t v : {65536, -65536, 1 << 20, INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
        SCOPED_TRACE(v);
        begin_state(kModelDraftProDxl);
        encode_number(st, v);
        const Texts sent = texts();
        ASSERT_EQ(sent.size(), 1u);
        int64_t back = 0;
        ASSERT_TRUE(decode_number(sent[0], back)) << sent[0];
        EXPECT_EQ(back, v);
    }
}

TEST_F(EncodedTest, PairsAreUnsignedDifferencesFromTheLastPoint) {
    struct Case {
        uint16_t last_x, last_y, a, b;
        Texts expected;
    };
    // The points are subtracted as unsigned values in a wider type, so a difference can be
    // anything from -65535 to 65535. From 0 to 65535 is +65535, "]^^b"; 16-bit arithmetic would
    // make it -1, "b".
    const Case cases[] = {
        {0, 0, 0, 0, {"_", "_"}},
        {0, 0, 100, 65535, {"Ge", "]^^b"}},           // 65535 is far out, not one below
        {65535, 65535, 0, 0, {"^^^b", "^^^b"}},
        {0, 0, 32768, 40000, {"???a", "?CMa"}},  // above 32767 is still positive
        {32768, 100, 32767, 0, {"b", "He"}},
        {1000, 1000, 1015, 985, {"}", "~"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.last_x << "," << c.last_y << " -> " << c.a << ","
                                          << c.b);
        begin_state(kModelDraftProDxl);
        st.pe_last_x = c.last_x;
        st.pe_last_y = c.last_y;
        encode_delta_pair(st, c.a, c.b);
        EXPECT_EQ(texts(), c.expected);
        // The point just sent becomes the base of the next pair. If it were not stored, every
        // later point would be displaced.
        EXPECT_EQ(st.pe_last_x, c.a);
        EXPECT_EQ(st.pe_last_y, c.b);
    }
}

// One plot with the texts it must produce, piece by piece, and the encoder state it must leave.
// The optional setup changes the state before the first request.
struct PlotCase {
    const char* name;
    std::vector<kora_request> requests;
    Texts expected;
    uint16_t last_motion;
    uint16_t encoded_open;
    void (*setup)(DriverState&) = nullptr;
};

TEST_F(EncodedTest, RequestsBecomeFlagsPairsAndInstructionBounds) {
    // "<" raises the pen for the pair that follows. A lift sends it with no pair, so a draw coming
    // next cannot simply continue: it would be travelled pen up. It sends ";PE7" instead, which
    // ends the instruction and opens a new one. After an accepted attribute has closed the
    // instruction, the next motion needs only "PE7".
    const PlotCase cases[] = {
        {"the worked plot",
         {Move(100, 0), Draw(100, 100), Lift(), Draw(300, 100), Pen(2), Move(0, 0)},
         {"<", "Ge", "_", "_", "Ge", "<", ";PE7", "Ok", "_", ";", "SP2;", "PE7", "<", "Xq", "He"},
         MOTION_MOVE, 1},
        {"the first draw of a plot travels with the pen up",
         {Draw(10, 0), Draw(10, 10)}, {"<", "s", "_", "_", "s"}, MOTION_CONTINUE, 1},
        {"the previous plot's lift does not turn the first draw into a reopen",
         {Draw(5, 0)}, {"<", "i", "_"}, MOTION_DRAW, 1,
         [](DriverState& s) { s.last_motion = MOTION_LIFT; }},
        {"a lift and the move after it both carry the flag",
         {Draw(16, 0), Draw(16, 16), Lift(), Move(0, 0)},
         {"<", "?`", "_", "_", "?`", "<", "<", "@`", "@`"}, MOTION_CONTINUE, 1},
        {"a draw after a lift reopens instead of flagging",
         {Draw(1, 0), Draw(2, 0), Lift(), Lift(), Draw(2, 1)},
         {"<", "a", "_", "a", "_", "<", ";PE7", "_", "a"}, MOTION_DRAW, 1},
        {"a move after a move is flagged",
         {Draw(1, 0), Draw(2, 0), Move(5, 0), Move(5, 5), Move(6, 5)},
         {"<", "a", "_", "a", "_", "<", "e", "_", "<", "_", "i", "<", "a", "_"}, MOTION_CONTINUE, 1},
        {"a lift with no instruction open is PU;, and the move after it is flagged",
         {Draw(1, 0), Draw(1, 1), Pen(3), Lift(), Move(0, 0)},
         {"<", "a", "_", "_", "a", ";", "SP3;", "PU;", "PE7", "<", "b", "b"}, MOTION_CONTINUE, 1},
        {"a draw after a close reopens, relative to the last point",
         {Draw(100, 0), LineType(0), Draw(200, 0), Speed(1), Draw(200, 50)},
         {"<", "Ge", "_", ";", "LT;", "PE7", "Ge", "_", ";", "VS,1;", "PE7", "_", "Cb"},
         MOTION_CONTINUE, 1},
        {"a lift, a pen selection, then a draw",
         {Draw(1, 0), Lift(), Pen(2), Draw(1, 1)},
         {"<", "a", "_", "<", ";", "SP2;", "PE7", ";PE7", "_", "a"}, MOTION_DRAW, 1},
        {"refused requests leave the instruction open",
         {Draw(1, 0), Pen(0), Pen(9), Pen(0xFFFF), Speed(0), Speed(81), LineType(13),
          LineType(0xFFFF), Draw(2, 0)},
         {"<", "a", "_", "a", "_"}, MOTION_CONTINUE, 1},
        {"accepted requests in a row close once",
         {Draw(1, 0), Pen(2), Speed(80), LineType(12), Draw(2, 0)},
         {"<", "a", "_", ";", "SP2;", "VS,80;", "LT-6;", "PE7", "a", "_"}, MOTION_CONTINUE, 1},
        {"a close at the end stays closed",
         {Draw(1, 0), Lift(), Pen(8)}, {"<", "a", "_", "<", ";", "SP8;"}, MOTION_LIFT, 0},
        {"jumps across the whole unsigned range",
         {Move(65535, 65535), Draw(0, 0), Draw(32768, 32768)},
         {"<", "]^^b", "]^^b", "^^^b", "^^^b", "???a", "???a"}, MOTION_CONTINUE, 1},
        {"the origin is subtracted with wrap-around",
         {Move(150, 0), Draw(99, 65436)}, {"<", "Cb", "Ge", "Y[^b", "He"}, MOTION_DRAW, 1,
         [](DriverState& s) { s.origin_x = 100; s.origin_y = -100; }},
    };
    for (const PlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        begin_state(kModelDraftProDxl);
        // The setup has to follow begin_state, which zeroes the origin on encoded models. With
        // origin 100, -100, the point 99, 65436 becomes 65535, 0 modulo 2^16; from 50, 100 that is
        // +65485 and -100, hence "Y[^b" and "He".
        if (c.setup != nullptr) c.setup(st);
        serve(c.requests);
        EXPECT_EQ(texts(), c.expected);
        // MOTION_CONTINUE is left when a move or draw finds the pen already as it needs it, even
        // across a close and reopen; a change of pen position leaves MOTION_MOVE or MOTION_DRAW.
        EXPECT_EQ(st.last_motion, c.last_motion);
        EXPECT_EQ(st.encoded_open, c.encoded_open);
    }
}

TEST_F(EncodedTest, OtherModelsNeverTouchTheInstructionState) {
    for (int model : {kModel7475, kModelRollFed, kModelColorPro}) {
        SCOPED_TRACE(model);
        begin_state(model, model == kModelRollFed ? 1 : 0);
        // These markers differ from each other and from the coordinates served below, so a write
        // by the encoder would show up in the final checks.
        st.last_motion = 77;
        st.pe_last_x = 11;
        st.pe_last_y = 22;
        serve({Move(5, 5), Draw(6, 6), Lift(), Draw(7, 7), Pen(2), Move(1, 1)});
        for (const std::string& t : texts()) EXPECT_EQ(t.find("PE"), std::string::npos) << t;
        EXPECT_EQ(st.encoded_open, 0);
        EXPECT_EQ(st.last_motion, 77);
        EXPECT_EQ(st.pe_last_x, 11);
        EXPECT_EQ(st.pe_last_y, 22);
    }
}

}  // namespace
}  // namespace kora::test
