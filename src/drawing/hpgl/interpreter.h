// SPDX-License-Identifier: MIT
// Reads HP-GL and HP-GL/2 vector graphics as a pen plotter's firmware does and hands the
// result to a Sink as pen-up and pen-down vectors in plotter units: scaling (IP, IR, SC),
// motions (PU, PD, PA, PR, PE), arcs and circles (AA, AR, AT, RT, CI), rectangles and wedges
// (EA, ER, RA, RR, EW, WG), polygons and their fills (PM, EP, FP, FT, PW), Bezier curves
// (BZ, BR), the window (IW), rotation (RO), labels (LB and the character group, with the fonts
// of SD and AD) drawn in a stick font, pens, speeds, line types (LT, with UL's patterns, each
// handed on with the pattern it draws), frame and page advance.
// Input may come in pieces of any size; escapes of other languages are passed over; what is
// not drawn is named once per kind. It never fails: bad numbers are clamped or ignored.
#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "escapes.h"
#include "lettering.h"
#include "vectors.h"

namespace kora::hpgl {

namespace detail {
struct Instruction;       // a row of the instruction table
struct InstructionTable;  // the table, which names the handlers
}  // namespace detail

struct Setup {
    // The hard clip limits, where P1 and P2 stand after IN.
    Window paper{0, 0, 10000, 7500};
};

class Interpreter {
public:
    explicit Interpreter(Sink& sink, Setup setup = {});

    void feed(std::string_view data);
    void feed(unsigned char c);
    // End of the data: an instruction still waiting for its terminator is carried out.
    void finish();

    // Largest magnitude a coordinate may take; beyond it numbers are clamped.
    static constexpr double kCoordinateLimit = 1e12;
    // Strokes of one fill at most (a finer spacing is cut short and named).
    static constexpr size_t kMaxFillStrokes = 20000;

private:
    friend struct detail::InstructionTable;
    using Params = std::span<const double>;
    enum class State { kIdle, kMnemonic, kParams, kLabel, kTerminator, kSymbol, kEncoded, kQuoted, kText };

    struct NumberScan {
        bool open = false, digits = false, negative = false, fraction = false;
        double whole = 0, frac = 0, frac_scale = 1;
    };
    struct Vertex {
        Point at;          // plotter units, before the window and rotation
        bool drawn = false;  // the edge that comes to it is drawn by EP
    };
    using Ring = std::vector<Vertex>;

    // A line type's pattern as UL defines it: no elements, the built-in one.
    struct UserPattern {
        int count = 0;
        std::array<double, kMaxPatternElements> elements{};
    };
    static constexpr int kLineTypes = 8;

    // Size of a label's characters: % of P2-P1 (SR) or cm (SI); or the selected font's (SD,
    // AD), whichever came last.
    struct LabelSize {
        bool relative = true;
        double width = 0.75, height = 1.5;
        bool from_font = false;
    };
    // A font as SD or AD defines it; drawn in the stick font whatever its typeface.
    struct Font {
        bool proportional = false;  // spaced by its height rather than its pitch
        double pitch = 9;           // characters an inch
        double height = 11.5;       // points
        bool italic = false;
    };

    void feed_data(unsigned char c);
    void begin_instruction(char a, char b);
    void param_char(unsigned char c);
    void close_number();
    void number_done(double v);
    void end_instruction();
    std::string mnemonic() const;  // of the instruction being read
    void label_char(unsigned char c);
    void encoded_char(unsigned char c);
    void encoded_number(int64_t v);

    // Handlers of the instruction table: on_xx_start as the mnemonic is read, on_xx for each
    // group of numbers read in groups, on_xx_end as the instruction ends.
    void on_in(Params);
    void on_df(Params);
    void on_pu_start();
    void on_pd_start();
    void on_pa_start();
    void on_pr_start();
    void on_pair(Params);
    void on_pair_end(Params);
    void on_sc(Params);
    void on_ip(Params);
    void on_ir(Params);
    void on_sp(Params);
    void on_vs(Params);
    void on_lt(Params);
    void on_ul(Params);
    void on_fr(Params);
    void on_pg(Params);
    void on_oh(Params);
    void on_iw(Params);
    void on_ro(Params);
    void on_ps(Params);
    void on_pe_start();
    // shapes
    void on_aa(Params);
    void on_ar(Params);
    void on_at(Params);
    void on_rt(Params);
    void on_ci(Params);
    void on_ea(Params);
    void on_er(Params);
    void on_ra(Params);
    void on_rr(Params);
    void on_ew(Params);
    void on_wg(Params);
    void on_pm(Params);
    void on_ep(Params);
    void on_fp(Params);
    void on_ft(Params);
    void on_pw(Params);
    void on_pt(Params);
    void on_wu(Params);
    void on_ac(Params);
    void on_bz(Params);
    void on_br(Params);
    void on_curve_end(Params);
    // labels
    void on_lb_start();
    void on_si(Params);
    void on_sr(Params);
    void on_di(Params);
    void on_dr(Params);
    void on_sl(Params);
    void on_lo(Params);
    void on_cp(Params);
    void on_es(Params);
    void on_cs(Params);
    void on_ca(Params);
    void on_ss(Params);
    void on_sa(Params);
    void on_sd(Params);
    void on_ad(Params);
    void on_dt(Params);
    void on_co_start();
    void on_wd_start();
    void on_bl_start();

    // Motions
    void motion(Point to);
    void pair(double x, double y);
    void settle_dot();
    void stroke(Point a, Point b);
    void travel(Point to);
    void trace(const std::vector<Point>& pts);
    void lift();
    Point to_paper(Point p) const;

    // Scaling
    void reset(bool whole);
    void set_scaling();
    void default_p1p2();
    Point user_to_plotter(double ux, double uy) const;
    Point user_delta(double dx, double dy) const;
    Point plotter_to_user(Point p) const;
    Window paper_window() const;  // the hard clip in the rotated frame
    double diagonal() const;

    // Figures
    void place_p1p2(Params p, bool relative);
    void label_size(Params p, bool relative);
    void define_font(Params p, Font& font);
    const Font& font() const;
    void direction(Params p, bool relative);
    void arc(Point centre_user, double sweep, double chord);
    void three_point_arc(Point mid_user, Point end_user, double chord);
    void circle(double r, double chord);
    void rectangle(Point corner_user, bool fill);
    void wedge(double r, double start, double sweep, double chord, bool fill);
    void polygon_mode(int n);
    void edge_polygon();
    void fill_polygon(const std::vector<std::vector<Point>>& rings, bool nonzero);
    void fill_rings(bool nonzero);
    void bezier(const double* p, bool relative);
    double chord_of(Params p, size_t index) const;

    // Labels
    void draw_label(std::string_view text);
    void draw_run(std::string_view run, Point& pen);
    void draw_char(unsigned char c, Point start);
    Lettering lettering() const;
    void character_plot(Params p);
    void draw_symbol();
    double char_width() const;
    double char_height() const;
    double font_cell() const;
    Point text_direction() const;
    double advance() const;
    double line_feed() const;

    void send_line_type();
    void name(const std::string& what);

    Sink& sink_;
    Setup setup_;
    EscapeSkipper escapes_;

    // Reading
    State state_ = State::kIdle;
    char first_ = 0;
    const detail::Instruction* instruction_ = nullptr;  // none: unknown, or nothing to do
    NumberScan scan_;
    std::vector<double> numbers_;
    std::string text_;  // a label, or a quoted string, being read
    bool quote_open_ = false;

    // Encoded polyline
    bool pe_seven_bit_ = false;
    bool pe_pen_up_next_ = false;
    bool pe_absolute_next_ = false;
    enum class PeWants { kCoordinate, kPen, kFractionBits } pe_wants_ = PeWants::kCoordinate;
    int pe_fraction_bits_ = 0;
    uint64_t pe_value_ = 0;
    int pe_shift_ = 0;
    bool pe_have_x_ = false;
    double pe_x_ = 0;

    // Plotter state
    Window paper_;        // hard clip, unrotated (PS may change it)
    int rotation_ = 0;    // 0, 90, 180, 270
    Point p1_, p2_;
    bool scaled_ = false;
    double sc_ax_ = 0, sc_bx_ = 1, sc_ay_ = 0, sc_by_ = 1;  // plotter = a + b * user
    double sc_params_[7] = {};
    size_t sc_count_ = 0;
    bool window_on_ = false;
    Window window_;
    Point cur_;
    bool down_ = false;
    bool absolute_ = true;
    bool dot_pending_ = false;
    int pen_ = 1;
    LineStyle style_;
    std::array<UserPattern, kLineTypes> user_patterns_{};
    double chord_ = 5;

    // Polygons and fills
    bool polygon_ = false;
    bool ring_closed_ = false;  // PM1: the next point starts a new ring
    Point polygon_start_;
    std::vector<Ring> rings_;
    int fill_type_ = 1;
    double fill_spacing_ = 0;  // 0: the default for the type
    bool fill_spacing_in_user_units_ = false;
    double fill_angle_ = 0;
    Point anchor_;
    double pen_width_ = 0;      // PW, in mm or % of the diagonal (WU1)
    bool width_relative_ = false;

    // Labels
    LabelSize size_;
    Font standard_font_, alternate_font_;
    bool direction_relative_ = false;
    double run_ = 1, rise_ = 0;
    double slant_ = 0;
    int origin_ = 1;
    double extra_w_ = 0, extra_h_ = 0;
    unsigned char terminator_ = 0x03;
    bool terminator_printed_ = false;
    Point cr_point_;
    int standard_set_ = 0, alternate_set_ = 0;
    bool alternate_ = false;
    unsigned char symbol_ = 0;

    // Where the sink's pen is: a plot begins with the pen up at the origin.
    bool out_down_ = false;
    Point out_at_;

    std::set<std::string> named_;
    bool started_ = false;
};

}  // namespace kora::hpgl
