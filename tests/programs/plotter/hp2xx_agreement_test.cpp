// SPDX-License-Identifier: MIT
// The drawing of a plot agrees with hp2xx, an independent HP-GL reader, on the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "reader_support.h"

namespace kora::plotter {
namespace {

// hp2xx writes coordinates relative to the smallest of -x/-y and the drawing's own minimum;
// passing an origin below every coordinate keeps that shift known.
constexpr double kOriginX = -200000;
constexpr double kOriginY = -100000;

bool have_hp2xx() { return std::system("command -v hp2xx >/dev/null 2>&1") == 0; }

// Dots are left out of the comparison: hp2xx drops a zero-length PD at the current point and
// turns a "PD;" into a vector a fiftieth of a unit long.
std::vector<Segment> drop_dots(std::vector<Segment> v) {
    std::erase_if(v, [](const Segment& s) { return std::hypot(s.b.x - s.a.x, s.b.y - s.a.y) < 0.1; });
    return v;
}

// Drawn vectors as hp2xx reads the file, in plotter units.
std::vector<Segment> hp2xx_strokes(const std::filesystem::path& file) {
    const std::string cmd = "hp2xx -q -t -m hpgl -x " + std::to_string(int(kOriginX)) + " -y " +
                            std::to_string(int(kOriginY)) + " -f - '" + file.string() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return {};
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);

    std::vector<Segment> strokes;
    int pen = 1;
    Point at;
    std::stringstream ss(out);
    std::string item;
    while (std::getline(ss, item, ';')) {
        if (item.rfind("SP", 0) == 0) {
            pen = std::atoi(item.c_str() + 2);
        } else if (item.size() > 2 && (item.rfind("PU", 0) == 0 || item.rfind("PD", 0) == 0)) {
            double x = 0, y = 0;
            if (std::sscanf(item.c_str() + 2, "%lf,%lf", &x, &y) != 2) continue;
            const Point to{x + kOriginX, y + kOriginY};
            if (item[1] == 'D') strokes.push_back({at, to, pen});
            at = to;
        }
    }
    return strokes;
}

class Hp2xxAgreement : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kora-plotter-hp2xx-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void expect_agreement(const std::string& name, const std::string& plot, double tolerance) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(have_hp2xx()) << "hp2xx is missing; scripts/test installs it";
        const auto file = dir_ / (name + ".plt");
        std::ofstream(file, std::ios::binary) << plot;
        const auto ours = drop_dots(read_hpgl(plot));
        const auto theirs = drop_dots(hp2xx_strokes(file));
        ASSERT_GT(ours.size(), 10u);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            if (!near(ours[i], theirs[i], tolerance)) {
                ADD_FAILURE() << "stroke " << i << ": ours " << ours[i] << ", hp2xx " << theirs[i];
                return;
            }
        }
    }

    std::filesystem::path dir_;
};

// Host requests, as a drafting program sends them.
struct Request {
    enum Kind { kMove, kDraw, kLift, kPen, kSpeed } kind;
    int x = 0, y = 0;
};

std::vector<Request> random_requests(std::mt19937& rng, int count, int lo_x, int hi_x, int lo_y, int hi_y) {
    std::vector<Request> out;
    std::uniform_int_distribution<int> kind(0, 19), xs(lo_x, hi_x), ys(lo_y, hi_y), small(-40, 40);
    std::uniform_int_distribution<int> pen(1, 8), speed(1, 38);
    int x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        const int k = kind(rng);
        if (k < 4) {
            out.push_back({Request::kMove, x = xs(rng), y = ys(rng)});
        } else if (k < 15) {
            // Mostly short strokes, as curves are drawn, with now and then a long one.
            if (k < 12) {
                x = std::clamp(x + small(rng), lo_x, hi_x);
                y = std::clamp(y + small(rng), lo_y, hi_y);
            } else {
                x = xs(rng);
                y = ys(rng);
            }
            out.push_back({Request::kDraw, x, y});
        } else if (k < 17) {
            out.push_back({Request::kLift});
        } else if (k < 19) {
            out.push_back({Request::kPen, pen(rng)});
        } else {
            out.push_back({Request::kSpeed, speed(rng)});
        }
    }
    return out;
}

// The standard form: PU/PD/PA with a point and no terminator, "PU;" for a lift.
std::string standard_plot(const std::vector<Request>& requests) {
    std::string out = "\x1b.I81;;17:\x1b.N;19:IN;SC;VS;PU0,0;SP1;";
    bool down = false;
    for (const Request& r : requests) {
        switch (r.kind) {
        case Request::kMove:
            out += (down ? "PU" : "PA") + std::to_string(r.x) + "," + std::to_string(r.y);
            down = false;
            break;
        case Request::kDraw:
            out += (down ? "PA" : "PD") + std::to_string(r.x) + "," + std::to_string(r.y);
            down = true;
            break;
        case Request::kLift:
            if (down) out += "PU;";
            down = false;
            break;
        case Request::kPen:
            out += "SP" + std::to_string(r.x) + ";";
            break;
        case Request::kSpeed:
            out += "VS," + std::to_string(r.x) + ";";
            break;
        }
    }
    return out + ";PU0,0SP0;";
}

// The encoded form: one PE7 instruction, reopened after a pen or speed instruction closed it.
std::string encoded_plot(const std::vector<Request>& requests, int origin_x, int origin_y) {
    std::string out = "\x1b.I81;;17:\x1b.N;19:IN;SC;VS;SP1;PU" + std::to_string(-origin_x) + "," +
                      std::to_string(-origin_y) + ";PE7<__";
    bool open = true, down = false, lifted = false;
    int64_t lx = 0, ly = 0;
    for (const Request& r : requests) {
        switch (r.kind) {
        case Request::kMove:
        case Request::kDraw:
            if (!open) out += "PE7";
            open = true;
            if (r.kind == Request::kMove) {
                out += "<";
            } else if (lifted) {
                out += ";PE7";
            }
            out += encode_pair(r.x - lx, r.y - ly);
            lx = r.x;
            ly = r.y;
            down = r.kind == Request::kDraw;
            lifted = false;
            break;
        case Request::kLift:
            if (!down) break;
            down = false;
            if (open) {
                out += "<";
                lifted = true;
            } else {
                out += "PU;";
            }
            break;
        case Request::kPen:
        case Request::kSpeed:
            if (open) out += ";";
            open = false;
            out += (r.kind == Request::kPen ? "SP" : "VS,") + std::to_string(r.x) + ";";
            break;
        }
    }
    return out + ";PU0,0SP0;";
}

// A LongPlot replay of one frame: IP and SC0,W,0,H, then the spooled PA instructions.
std::string replay_plot(const std::vector<Request>& requests, int length_units, int w, int h) {
    const int a = 23784, b = 17685 - 600;
    std::string out = "\x1b.I81;;17:\x1b.N;19:IN;SC;VS;IN;PU0,0;IP" + std::to_string(a - length_units) + "," +
                      std::to_string(-b) + "," + std::to_string(a) + "," + std::to_string(b) + ";SC0," +
                      std::to_string(w) + ",0," + std::to_string(h) + ";PU;PU0,0;SP1;";
    bool down = false;
    for (const Request& r : requests) {
        switch (r.kind) {
        case Request::kMove:
            if (down) out += "PU;";
            down = false;
            out += "PA" + std::to_string(r.x) + "," + std::to_string(r.y) + ";";
            break;
        case Request::kDraw:
            if (!down) out += "PD;";
            down = true;
            out += "PA" + std::to_string(r.x) + "," + std::to_string(r.y) + ";";
            break;
        case Request::kLift:
            if (down) out += "PU;";
            down = false;
            break;
        case Request::kPen:
            out += "SP" + std::to_string(r.x) + ";";
            break;
        case Request::kSpeed:
            out += "VS," + std::to_string(r.x) + ";";
            break;
        }
    }
    return out + ";PU0,0SP0;";
}

TEST_F(Hp2xxAgreement, StandardFormPlots) {
    std::mt19937 rng(1);
    expect_agreement("standard", standard_plot(random_requests(rng, 4000, -23000, 23000, -17000, 17000)), 1e-6);
    expect_agreement("mixed-terminators", "PU0,0;PA100,0PD100,100PA200,100;PU;PA300,300;PD300,400;PD;PA500,500;" +
                                              standard_plot(random_requests(rng, 50, 0, 1000, 0, 1000)),
                     1e-6);
}

TEST_F(Hp2xxAgreement, EncodedPolylinePlots) {
    std::mt19937 rng(2);
    expect_agreement("encoded", encoded_plot(random_requests(rng, 4000, 0, 40000, 0, 30000), 17688, 10509), 1e-6);
    expect_agreement("encoded-wide", encoded_plot(random_requests(rng, 2000, 0, 65535, 0, 65535), 0, 0), 1e-6);
}

TEST_F(Hp2xxAgreement, LongPlotReplayScaling) {
    std::mt19937 rng(3);
    // 100 inches at scale 2: whole plotter units per host unit.
    expect_agreement("replay-100in", replay_plot(random_requests(rng, 3000, 0, 50800, 0, 34170), 101600, 50800, 34170),
                     1e-6);
    // 130 inches at scale 3: 132080 units over W = 43 * 1016, a fractional factor; hp2xx keeps
    // single-precision floats.
    expect_agreement("replay-130in", replay_plot(random_requests(rng, 3000, 0, 43688, 0, 11390), 132080, 43688, 11390),
                     0.05);
}

}  // namespace
}  // namespace kora::plotter
