// Reads an HP-GL byte stream as a pen plotter does and keeps what it puts on paper: the
// strokes of each page, with scaling (IP, SC), pen motions (PU, PD, PA, PR), HP-GL/2 encoded
// polylines (PE), pens (SP), line types (LT), frame advance (FR) and page advance (PG).
// Device-control escapes are skipped; unknown instructions are skipped and counted. The reader
// takes the stream in pieces of any size and never fails: bad numbers are clamped or ignored.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_control.h"
#include "geometry.h"
#include "line_pattern.h"

namespace kora::plotter {

struct Page {
    std::vector<Segment> segments;
};

struct ReaderSetup {
    ClipLimits clip = kDefaultClip;
    // A plotter cannot draw outside its hard clip; frames are laid out side by side by it.
    bool clip_to_limits = true;
};

class HpglReader {
public:
    explicit HpglReader(ReaderSetup setup = {});

    void feed(std::string_view data);
    void feed(unsigned char c);
    // End of the data: an instruction still waiting for its terminator is carried out.
    void finish();

    // Called for every "OH;" (output hard clip limits).
    std::function<void()> on_clip_query;

    // Pages that hold something; a page advance on an empty page makes no page.
    std::span<const Page> pages() const;
    int frames_advanced() const { return frames_total_; }
    uint64_t unknown_count() const { return unknown_count_; }
    // The distinct unknown mnemonics, in order of first appearance (at most kMaxUnknownNames).
    const std::vector<std::string>& unknown_names() const { return unknown_names_; }
    static constexpr size_t kMaxUnknownNames = 32;

    // Largest magnitude a coordinate may take; beyond it numbers are clamped.
    static constexpr double kCoordinateLimit = 1e12;

private:
    enum class State { kIdle, kMnemonic, kParams, kEncoded, kLabel, kTerminatorChar };
    enum class Op {
        kUnknown, kIN, kDF, kSC, kIP, kPU, kPD, kPA, kPR, kSP, kVS, kLT, kFR, kEC, kPG, kOH, kDT
    };

    // Numbers of an instruction's parameters, scanned as they come.
    struct NumberScan {
        bool open = false;
        bool digits = false;
        bool negative = false;
        bool fraction = false;
        double whole = 0;
        double frac = 0;
        double frac_scale = 1;
    };

    void feed_data(unsigned char c);
    void begin_instruction(char first, char second);
    void param_char(unsigned char c);
    void close_number();
    void number_done(double v);
    void end_instruction();
    void encoded_char(unsigned char c);
    void encoded_number(int64_t v);
    void note_unknown(std::string name);

    void reset_defaults(bool whole_plotter);
    void set_scaling();
    void set_line_type();
    Point user_to_plotter(double ux, double uy) const;
    Point user_delta(double dx, double dy) const;
    void move_to(Point target);
    void emit_stroke(Point a, Point b);
    Window frame_window() const;
    double pattern_period() const;
    Page& current_page();

    ReaderSetup setup_;
    DeviceControlScanner escape_;
    State state_ = State::kIdle;
    char first_letter_ = 0;
    Op op_ = Op::kUnknown;
    NumberScan scan_;
    std::vector<double> numbers_;
    bool pair_pending_ = false;
    double pair_x_ = 0;
    unsigned char label_terminator_ = 0x03;

    // Encoded polyline.
    bool pe_seven_bit_ = false;
    bool pe_pen_up_next_ = false;
    bool pe_absolute_next_ = false;
    enum class PeWants { kCoordinate, kPen, kFractionBits } pe_wants_ = PeWants::kCoordinate;
    int pe_fraction_bits_ = 0;
    uint64_t pe_value_ = 0;
    int pe_shift_ = 0;
    bool pe_have_x_ = false;
    double pe_x_ = 0;

    // Plotter state.
    Point p1_;
    Point p2_;
    bool scaled_ = false;
    double scale_ax_ = 0, scale_bx_ = 1, scale_ay_ = 0, scale_by_ = 1;  // plotter = a + b*user
    double sc_params_[4] = {0, 1, 0, 1};
    int sc_type_ = 0;
    Point pos_;
    bool pen_down_ = false;
    bool absolute_ = true;
    int pen_ = 1;
    LineType line_type_;
    PatternPhase phase_;
    int frame_ = 0;
    int frames_total_ = 0;

    std::vector<Page> pages_{1};
    uint64_t unknown_count_ = 0;
    std::vector<std::string> unknown_names_;
};

}  // namespace kora::plotter
