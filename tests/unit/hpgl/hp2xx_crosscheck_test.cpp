// SPDX-License-Identifier: MIT
// An independent HP-GL reader, hp2xx, must find exactly the segments the host asked for, in
// both the absolute and the encoded form of a long, varied drawing.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hp2xx.h"
#include "hpgl_fixture.h"

namespace kora::test {
namespace {

struct Segment {
    int pen, x0, y0, x1, y1;
    bool operator==(const Segment&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Segment& s) {
    return os << "pen " << s.pen << " (" << s.x0 << "," << s.y0 << ")-(" << s.x1 << "," << s.y1
              << ")";
}

// Where the output goes and which plotter coordinates it may reach. A host word is the
// plotter coordinate plus the origin begin plot worked from, modulo 2^16.
struct Form {
    const char* name;
    int model;
    int origin_x, origin_y;
    int lo_x, hi_x, lo_y, hi_y;
};

// Absolute coordinates are signed 16-bit; encoded pairs start at -origin and reach over the
// whole unsigned host range, so deltas of 65535 either way occur.
constexpr Form kStandard{"standard", 8, 1000, -2000, -32768, 32767, -32768, 32767};
constexpr Form kEncoded{"encoded", kModelDraftProDxl, 1000, -2000, -1000, 64535, 2000, 67535};
constexpr int kReaderOrigin = -40000;  // at or below every coordinate either form reaches

struct Drawing {
    std::vector<kora_request> requests;
    std::vector<Segment> segments;  // what a plotter draws, zero-length draws left out
};

Drawing make_drawing(const Form& f, uint32_t seed, int count) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto next = [&](int cur, int lo, int hi) {
        switch (pick(0, 9)) {
            case 0: return lo;
            case 1: return hi;
            case 2: return pick(lo, hi);
            default: return std::clamp(cur + pick(-300, 300), lo, hi);
        }
    };
    auto host = [](int p, int origin) { return static_cast<uint16_t>(p + origin); };

    Drawing d;
    int pen = 1;  // before any pen selection the reader draws with pen 1
    int x = 0, y = 0;
    auto point = [&](uint16_t code) {
        const int nx = next(x, f.lo_x, f.hi_x), ny = next(y, f.lo_y, f.hi_y);
        d.requests.push_back({code, host(nx, f.origin_x), host(ny, f.origin_y), 0});
        if (code == KORA_DRAW && (nx != x || ny != y)) d.segments.push_back({pen, x, y, nx, ny});
        x = nx;
        y = ny;
    };
    x = pick(f.lo_x, f.hi_x);
    y = pick(f.lo_y, f.hi_y);
    d.requests.push_back(Move(host(x, f.origin_x), host(y, f.origin_y)));
    for (int i = 0; i < count; ++i) {
        const int r = pick(0, 99);
        if (r < 55) {
            point(KORA_DRAW);
        } else if (r < 72) {
            point(KORA_MOVE);
        } else if (r < 82) {
            d.requests.push_back(Lift());
        } else if (r < 88) {
            pen = pick(1, 8);
            d.requests.push_back(Pen(static_cast<uint16_t>(pen)));
        } else if (r < 91) {
            d.requests.push_back(Speed(static_cast<uint16_t>(pick(0, 39))));
        } else if (r < 94) {
            // Solid or refused only: the reader splits patterned lines into dashes.
            d.requests.push_back(LineType(pick(0, 1) == 0 ? 0 : 13));
        } else {
            const uint16_t refused[] = {0, 9, 0xFFFF, 0x8000};
            d.requests.push_back(Pen(refused[pick(0, 3)]));
        }
    }
    return d;
}

// The reader's vectors as whole plotter units; a fraction there is a fault of its own.
std::vector<Segment> whole_segments(const std::vector<Hp2xxVector>& vectors) {
    std::vector<Segment> segments;
    auto whole = [](double v) {
        if (v != std::floor(v)) ADD_FAILURE() << "a coordinate of " << v << " plotter units";
        return static_cast<int>(v);
    };
    for (const Hp2xxVector& v : vectors)
        segments.push_back({v.pen, whole(v.x0), whole(v.y0), whole(v.x1), whole(v.y1)});
    return segments;
}

class Hp2xxCrossCheck : public HpglTest {
protected:
    void SetUp() override {
        HpglTest::SetUp();
        KORA_NEED_HP2XX();
    }

    // What the driver sends for the drawing, after the opening move begin plot would send.
    std::string generate(const Form& f, const Drawing& d) {
        begin_state(f.model);
        std::string out;
        if (f.model == kModelDraftProDxl) {
            out = "PU" + std::to_string(-f.origin_x) + "," + std::to_string(-f.origin_y) + ";PE7<__";
        } else {
            out = "PU0,0;";
            st.origin_x = static_cast<int16_t>(f.origin_x);
            st.origin_y = static_cast<int16_t>(f.origin_y);
        }
        serve(d.requests);
        for (const std::string& t : texts()) out += t;
        return out + ";";  // the end of plot's closing semicolon
    }

    std::vector<Segment> read_back(const std::string& hpgl) {
        const Hp2xxReading r = hp2xx_read(hpgl, kReaderOrigin, kReaderOrigin);
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(hp2xx_count(r.report, "command(s) ignored:"), 0) << r.report;
        EXPECT_EQ(hp2xx_count(r.report, "Unexpected event(s):"), 0) << r.report;
        for (const std::string& item : r.unreadable) ADD_FAILURE() << "unreadable vector " << item;
        return whole_segments(r.vectors);
    }
};

TEST_F(Hp2xxCrossCheck, TheReaderDrawsExactlyTheRequestedSegments) {
    for (const Form* f : {&kStandard, &kEncoded}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << f->name << " seed " << seed);
            const Drawing d = make_drawing(*f, seed, 900);
            ASSERT_GT(d.segments.size(), 300u);
            const std::vector<Segment> got = read_back(generate(*f, d));
            ASSERT_EQ(got.size(), d.segments.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], d.segments[i]) << "segment " << i;
        }
    }
}

}  // namespace
}  // namespace kora::test
