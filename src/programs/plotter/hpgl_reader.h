// SPDX-License-Identifier: MIT
// The plotter's paper: what the HP-GL interpreter draws, put down as a pen plotter puts it,
// with line types as dashes, the hard clip, frame advance (FR) and page advance (PG).
// Takes the stream in pieces of any size and never fails.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/hpgl/interpreter.h"
#include "drawing/hpgl/line_types.h"
#include "geometry.h"

namespace kora::plotter {

// Dashes come from the interpreter's line types, a vector of at most this many patterns.
using hpgl::kMaxPatternsPerVector;

struct Page {
    std::vector<Segment> segments;
};

struct ReaderSetup {
    ClipLimits clip = kDefaultClip;
    // A plotter cannot draw outside its hard clip; frames are laid out side by side by it.
    bool clip_to_limits = true;
    // Told of every motion, pen and speed as the pen makes them (the plotter's mechanism).
    hpgl::Sink* mechanism = nullptr;
};

class HpglReader {
public:
    explicit HpglReader(ReaderSetup setup = {});
    ~HpglReader();
    HpglReader(HpglReader&&) noexcept;
    HpglReader& operator=(HpglReader&&) noexcept;

    void feed(std::string_view data);
    void feed(unsigned char c);
    // End of the data: an instruction still waiting for its terminator is carried out.
    void finish();

    // Called for every "OH;" (output hard clip limits).
    std::function<void()> on_clip_query;

    // Pages that hold something; a page advance on an empty page makes no page.
    std::span<const Page> pages() const;
    int frames_advanced() const;
    // What was not drawn, once per kind, in order of first appearance.
    const std::vector<std::string>& not_drawn() const;

    // Largest magnitude a coordinate may take: the interpreter's.
    static constexpr double kCoordinateLimit = hpgl::Interpreter::kCoordinateLimit;

    struct Paper;

private:
    std::unique_ptr<Paper> paper_;
    std::unique_ptr<hpgl::Interpreter> interpreter_;
};

}  // namespace kora::plotter
