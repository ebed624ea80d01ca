// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>

#include "core/models.h"
#include "drawing/svg/pen_choices.h"

namespace kora::host {

// Turns the argument words into one Options value or the text of an error. A single getopt_long
// loop reads both option tables: simple options set their fields at once, drawing options pass
// through drawing_option, and rules that span several options wait until the loop has seen every
// word. After it, --status and --unload return early, settle_plotter checks the pens against the
// plotter, and the mode and input are chosen last. The first fault found ends the parse, and
// --help or --version returns without looking at the words behind it.
const char* const kUsage =
    "usage: kora-host [-I XX] [--print] [--quiet] [DRAWING OPTIONS] [SCRIPT | DRAWING.svg | -]\n"
    "       kora-host [-I XX] [--print] [--quiet] [--force] [DRAWING OPTIONS] --hpgl FILE\n"
    "       kora-host [-I XX] [--print] [--quiet] [DRAWING OPTIONS] --svg FILE\n"
    "       kora-host --estimate FILE [DRAWING OPTIONS]\n"
    "       kora-host [-I XX] --status | --unload\n"
    "\n"
    "  -I, --vector XX  the driver at interrupt vector XX (hexadecimal, default 78)\n"
    "  --print          write each reply as four hexadecimal words\n"
    "  --quiet          no progress line on a terminal\n"
    "  --hpgl FILE      play an HP-GL file as one plot\n"
    "  --svg FILE       play an SVG drawing as one plot (an SVG given as SCRIPT is one too)\n"
    "  --force          with --hpgl: play a file that does not read as HP-GL\n"
    "  --estimate FILE  send nothing: the strokes, lengths, pen changes, bytes and time on paper\n"
    "  --status         name the driver at the vector: its pid and socket\n"
    "  --unload         unload the driver at the vector and wait until it is gone\n"
    "  -h, --help       show this help\n"
    "  --version        show the version of kora\n"
    "\n"
    "Drawing options:\n"
    "  --model N        the plotter of the driver's menu, 1 to 10: its units, pens and mechanism\n"
    "                   (drawings: 1016 units an inch and 8 pens unless given; times: the 7475)\n"
    "  --optimize       join and order the strokes, pen by pen, for the least pen-up travel\n"
    "                   (the default for SVG)\n"
    "  --no-optimize    keep the drawing's own order (the default for HP-GL)\n"
    "  --paper SIZE     A4, A3, A2, A1, A0, A, B, C, D, E or WxHmm: the drawing on that paper\n"
    "  --landscape, --portrait  the paper's long side along x (the default), or along y\n"
    "  --margin MM      margins on the paper (default 10)\n"
    "  --fit            the largest size within the margins\n"
    "  --center         in the middle of the paper\n"
    "  --scale F        scaled by F\n"
    "  --rotate DEG     turned 90, 180 or 270 degrees counterclockwise\n"
    "  --crop           the strokes' extent as the drawing's size, not its page\n"
    "  --extents        print the drawing's size and where it would go; send nothing\n"
    "  --tolerance MM   how far a straight piece may stray from a curve (default 0.05)\n"
    "  --hatch MM       hatch filled shapes, lines MM apart\n"
    "  --pen COLOR=N    draw COLOR (red, #c00, #cc0000) with pen N; a layer's label with --pens-by layer\n"
    "  --pens-by WHAT   color (the default) or layer: Inkscape layers choose the pens\n"
    "\n"
    "A script has one request a line: begin, end, move X Y, draw X Y, pen N, speed N,\n"
    "linetype N, up, abort, req AX [BX [CX [DX]]]; '#' starts a comment.\n";

namespace {

// Takes one or two digits, so the result fits 0 to 255: "7f" gives 7 * 16 + 15 = 127. A prefix is
// refused, "0x78" for its length and "0x" for the x. `vector` is written only on success and
// otherwise keeps its value.
bool parse_vector(const std::string& text, unsigned& vector) {
    if (text.empty() || text.size() > 2) return false;
    unsigned v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        v = v * 16 + d;
    }
    vector = v;
    return true;
}

// The ids start above any character value, so they cannot meet 'I', 'h', or the ':' and '?' that
// getopt_long returns for errors.
enum OptionId {
    kOptPrint = 256,
    kOptQuiet,
    kOptHpgl,
    kOptStatus,
    kOptUnload,
    kOptVersion,
    kOptForce,
    kOptOptimize,
    kOptNoOptimize,
    kOptEstimate,
    kOptModel,
};

const option kLongOptions[] = {
    {"vector", required_argument, nullptr, 'I'},
    {"print", no_argument, nullptr, kOptPrint},
    {"quiet", no_argument, nullptr, kOptQuiet},
    {"hpgl", required_argument, nullptr, kOptHpgl},
    {"force", no_argument, nullptr, kOptForce},
    {"optimize", no_argument, nullptr, kOptOptimize},
    {"no-optimize", no_argument, nullptr, kOptNoOptimize},
    {"estimate", required_argument, nullptr, kOptEstimate},
    {"model", required_argument, nullptr, kOptModel},
    {"status", no_argument, nullptr, kOptStatus},
    {"unload", no_argument, nullptr, kOptUnload},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

// A positive number of millimetres or a factor, all of the word read.
bool parse_positive(const char* text, double& v, bool zero_too = false) {
    // `end` must reach the end of the word, so "10mm" is refused while "1e3" is read as 1000. `v`
    // is written even when the answer is false, which is why callers read into a local first.
    char* end = nullptr;
    v = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(v) && (v > 0 || (zero_too && v == 0)) && v < 1e6;
}

// Drawing options beyond the optimiser's and the model, in ranges: kOptPaper to kOptCrop place
// the drawing, kOptLandscape to kOptCenter need a paper.
enum DrawingOptionId {
    // 512 keeps these clear of the ids above. The order carries meaning: parse_options sends
    // kOptPaper to kOptPensBy to drawing_option, so a new drawing option belongs between them, and
    // after kOptCrop if it does not place the drawing. kOptSvg stands in front because it has a
    // case of its own.
    kOptSvg = 512, kOptPaper, kOptLandscape, kOptPortrait, kOptMargin, kOptFit, kOptCenter, kOptScale, kOptRotate,
    kOptCrop, kOptExtents, kOptTolerance, kOptHatch, kOptPen, kOptPensBy,
};
const option kDrawingOptions[] = {
    {"svg", required_argument, nullptr, kOptSvg},
    {"paper", required_argument, nullptr, kOptPaper},
    {"landscape", no_argument, nullptr, kOptLandscape},
    {"portrait", no_argument, nullptr, kOptPortrait},
    {"margin", required_argument, nullptr, kOptMargin},
    {"fit", no_argument, nullptr, kOptFit},
    {"center", no_argument, nullptr, kOptCenter},
    {"centre", no_argument, nullptr, kOptCenter},
    {"scale", required_argument, nullptr, kOptScale},
    {"rotate", required_argument, nullptr, kOptRotate},
    {"crop", no_argument, nullptr, kOptCrop},
    {"extents", no_argument, nullptr, kOptExtents},
    {"tolerance", required_argument, nullptr, kOptTolerance},
    {"hatch", required_argument, nullptr, kOptHatch},
    {"pen", required_argument, nullptr, kOptPen},
    {"pens-by", required_argument, nullptr, kOptPensBy},
};

// Every long option: kora-host's own and the drawings'.
std::vector<option> long_options() {
    // The zero entry that ends the first table is left out; getopt_long would stop there and not
    // find the drawing options. One end entry goes behind both tables.
    std::vector<option> all(std::begin(kLongOptions), std::end(kLongOptions) - 1);
    all.insert(all.end(), std::begin(kDrawingOptions), std::end(kDrawingOptions));
    all.push_back({nullptr, 0, nullptr, 0});
    return all;
}

// Words for the message when a value is missing. Null means the id is not a drawing option with a
// value, and the caller then uses its own wording.
const char* drawing_argument(int id) {
    switch (id) {
        case kOptSvg: return "a file";
        case kOptPaper: return "a paper size";
        case kOptMargin:
        case kOptTolerance:
        case kOptHatch: return "millimetres";
        case kOptScale: return "a factor";
        case kOptRotate: return "degrees";
        case kOptPen: return "COLOR=N";
        case kOptPensBy: return "color or layer";
        default: return nullptr;
    }
}

// One drawing option into the options; why it cannot be taken, or empty.
std::string drawing_option(int id, const char* arg, Options& o) {
    // `arg` is null for options without a value, so only the cases that take one may read it. A
    // refusal can leave `o` partly changed, as a bad paper size replaces an earlier good one; the
    // caller then returns no options at all.
    DrawingOptions& d = o.drawing;
    drawing::Placement& place = d.plot.placement;
    double v = 0;
    switch (id) {
        case kOptPaper:
            place.paper = drawing::paper_size(arg);
            return place.paper ? "" : "takes A4, A3, A2, A1, A0, A, B, C, D, E or WxHmm";
        case kOptLandscape: place.portrait = false; return {};
        case kOptPortrait: place.portrait = true; return {};
        case kOptMargin:
            // Zero is allowed here, unlike for a scale, since a drawing may run to the edge of the
            // paper.
            if (!parse_positive(arg, v, true)) return "takes millimetres, 0 or more";
            place.margin_mm = v;
            return {};
        case kOptFit: place.fit = true; return {};
        case kOptCenter: place.center = true; return {};
        case kOptScale:
            if (!parse_positive(arg, v)) return "takes a factor above 0";
            place.scale = v;
            return {};
        case kOptRotate: {
            const std::string a = arg;
            // Comparing the text first means std::stoi cannot throw and spellings such as "090"
            // are refused. "270" becomes 3 quarter turns.
            if (a != "0" && a != "90" && a != "180" && a != "270") return "takes 0, 90, 180 or 270 (degrees counterclockwise)";
            place.quarter_turns = std::stoi(a) / 90;
            return {};
        }
        case kOptCrop: place.crop = true; return {};
        case kOptExtents: d.extents = true; return {};
        case kOptTolerance:
            // Finer than a plotter's step buys nothing but points.
            if (!parse_positive(arg, v) || v < 0.001 || v > 10) return "takes millimetres, 0.001 to 10";
            d.plot.svg.tolerance_mm = v;
            return {};
        case kOptHatch:
            if (!parse_positive(arg, v) || v < 0.05) return "takes millimetres, 0.05 or more";
            d.plot.svg.hatch_mm = v;
            return {};
        case kOptPen: {
            drawing::svg::PenChoice c;
            if (std::string why = drawing::svg::read_pen_choice(arg, c); !why.empty()) return why;
            // Choices add up, so --pen may be repeated. Whether they suit the plotter is checked
            // in settle_plotter, because --model or --pens-by may still follow on the command
            // line.
            d.plot.svg.pen_choices.push_back(std::move(c));
            return {};
        }
        case kOptPensBy: {
            const std::string a = arg;
            if (a != "layer" && a != "color" && a != "colour") return "takes color or layer";
            d.plot.svg.pens_by_layer = a == "layer";
            return {};
        }
        default: return "is not known";
    }
}

// The plotter drawings are made for, and the --pen choices checked against it. An estimate is
// of the model its time is reckoned for.
std::string settle_plotter(Options& o, bool estimating) {
    drawing::Plotter& p = o.drawing.plot.plotter;
    // With neither --model nor --estimate the plotter keeps the values it was built with. An
    // estimate without --model takes the units and pens of the default model, the same one its
    // time is reckoned for.
    if (o.model_given || estimating) {
        // Models count from 1 and the table from 0, so model 10 is entry 9. The index relies on
        // the 1 to 10 check made when --model was read.
        const PlotterModel& m = kModelTable[o.model - 1];
        p = {static_cast<double>(m.units_x), m.max_pen};
    }
    const std::string plotter = o.model_given ? std::string("the ") + kModelTable[o.model - 1].name : "the plotter";
    for (const drawing::svg::PenChoice& c : o.drawing.plot.svg.pen_choices) {
        const std::string why = drawing::svg::pen_choice_misfit(c, p.pens, o.drawing.plot.svg.pens_by_layer, plotter);
        if (why.empty()) continue;
        const std::string what = "--pen " + c.key + "=" + std::to_string(c.pen) + ": " + why;
        // A pen number too high is explained by the text alone: with 8 pens, pen 9 gets no hint.
        // For a misfit with a pen in range, the key may be a layer's label, so the hint is added.
        return c.pen > p.pens ? what : what + " (--pens-by layer takes layers' labels)";
    }
    return {};
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    // An empty `options` is what tells the caller of failure. `usage` asks for the help text as
    // well, for words that could not be understood.
    auto fail = [](std::string msg, bool usage = false) { return ParsedOptions{std::nullopt, std::move(msg), usage}; };

    // getopt_long wants a writable argv; it only permutes the pointers.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back("kora-host");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, so `words` must not grow or change from here
    // on. A short string keeps its characters inside the object, and moving it would leave argv
    // dangling.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Options o;
    std::optional<std::string> hpgl, svg;
    std::optional<std::string> estimate;
    const std::vector<option> options = long_options();
    // The check waits until after the loop, since --paper may come later than the option that
    // needs it. Keeping the name lets the message say which option that was.
    std::string placing;  // the first option given that needs --paper
    // Both are recorded because the placement holds a single portrait flag, in which the later
    // option would silently replace the earlier.
    bool landscape = false, portrait = false;
    std::optional<Options::Mode> action;  // --status or --unload
    optind = 0;  // a fresh scan each call (glibc)
    opterr = 0;  // our own messages, named kora-host whatever the path it was started by
    int index = -1;
    // The leading ':' makes a missing value come back as ':' instead of '?'. getopt_long sets
    // `index` only for long options, so it is reset each round; otherwise a short option would be
    // given the name of the long one before it.
    for (int id; (id = getopt_long(argc, argv.data(), ":I:i:h", options.data(), &index)) != -1; index = -1) {
        // optind is already past everything read: after "--margin 5" this word is "5", while for
        // an option whose value is missing it is the option itself. Messages about a bad value
        // therefore use `name`.
        const std::string word = argv[static_cast<size_t>(optind - 1)];
        // The option's own name, whether its value came in the same word or the next.
        const std::string name = index >= 0 ? std::string("--") + options[static_cast<size_t>(index)].name : word;
        switch (id) {
            case 'I':
            case 'i':
                if (!parse_vector(optarg, o.vector)) return fail("-I takes a vector of two hexadecimal digits");
                break;
            case kOptPrint: o.print = true; break;
            case kOptQuiet: o.quiet = true; break;
            case kOptHpgl: hpgl = optarg; break;
            case kOptForce: o.force = true; break;
            case kOptOptimize:
            case kOptNoOptimize:
                // Repeating the same choice is harmless. Left unset, the choice falls to the kind
                // of drawing, which is not known until the file has been read.
                if (o.optimize && *o.optimize != (id == kOptOptimize)) return fail("--optimize or --no-optimize, not both");
                o.optimize = id == kOptOptimize;
                o.drawing.given = true;
                break;
            case kOptEstimate: estimate = optarg; break;
            case kOptModel: {
                const std::string n = optarg;
                // The length and digit tests must come before std::stoi, which would throw on an
                // empty word or on letters. "07" is taken as 7; "0" and "11" are refused.
                if (n.size() > 2 || n.empty() || n.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(n) < 1 || std::stoi(n) > 10) {
                    return fail("--model takes a model number from 1 to 10");
                }
                o.model = std::stoi(n);
                o.model_given = true;
                // Counts as a drawing option, so --model is refused together with a request
                // script, --status or --unload.
                o.drawing.given = true;
                break;
            }
            case kOptStatus:
            case kOptUnload: {
                const Options::Mode mode = id == kOptStatus ? Options::Mode::kStatus : Options::Mode::kUnload;
                if (action && *action != mode) return fail("--status or --unload, not both");
                action = mode;
                break;
            }
            case 'h': o.mode = Options::Mode::kHelp; return {o, {}};
            case kOptVersion: o.mode = Options::Mode::kVersion; return {o, {}};
            case kOptSvg: svg = optarg; break;
            case ':':
                // After ':' optopt holds the id of the option that lacks its value, so "--pen" at
                // the end of the line gives "--pen takes COLOR=N".
                if (optopt == kOptModel) return fail("--model takes a model number from 1 to 10");
                if (const char* what = drawing_argument(optopt)) return fail(word + " takes " + what);
                return fail(word + " takes " +
                            (optopt == kOptHpgl || optopt == kOptEstimate ? "a file" : "a vector of two hexadecimal digits"));
            default:
                // The '?' for an unknown option also lands here: it lies far below kOptPaper,
                // which is 513.
                if (id < kOptPaper || id > kOptPensBy) return fail("unknown option " + word, true);
                if (std::string why = drawing_option(id, optarg, o); !why.empty()) return fail(name + " " + why);
                o.drawing.given = true;
                // Any placing option marks the drawing as placed, even one that repeats a default,
                // and an HP-GL file's report is then shown unless --quiet is given.
                if (id <= kOptCrop) o.drawing.plot.placed = true;
                if (id >= kOptLandscape && id <= kOptCenter && placing.empty()) placing = name;
                if (id == kOptLandscape) landscape = true;
                if (id == kOptPortrait) portrait = true;
                break;
        }
    }
    // getopt_long by default moves the plain words behind the options, so a script named before
    // --quiet is still found here. A lone "-" counts as a plain word.
    const std::optional<std::string> script =
        optind < argc ? std::optional<std::string>(argv[static_cast<size_t>(optind)]) : std::nullopt;
    if (optind + 1 < argc) return fail("one script at a time", true);
    if (action) {
        // -I is not refused, since it picks the driver that these two act on.
        if (script || hpgl || svg || estimate || o.print || o.drawing.given)
            return fail("--status and --unload take no script");
        o.mode = *action;
        return {o, {}};
    }
    if (landscape && portrait) return fail("--landscape or --portrait, not both");
    if (!placing.empty() && !o.drawing.plot.placement.paper) return fail(placing + " needs --paper");
    if (o.drawing.plot.placement.fit && o.drawing.plot.placement.scale) return fail("--fit or --scale, not both");
    // Needs the whole command line read, because the pen choices are judged by the final model and
    // the final --pens-by.
    if (std::string why = settle_plotter(o, estimate.has_value()); !why.empty()) return fail(why);
    o.drawing.plot.optimize = o.optimize;
    if (estimate) {
        if (script || hpgl || svg || o.print || o.force)
            return fail("--estimate sends nothing: it takes no script, --hpgl, --svg, --print or --force");
        o.mode = Options::Mode::kEstimate;
        o.input = *estimate;
        return {o, {}};
    }
    if (hpgl && script) return fail("a script or --hpgl, not both");
    if (svg && (script || hpgl)) return fail(std::string("--svg or ") + (hpgl ? "--hpgl" : "a script") + ", not both");
    if (o.force && !hpgl) return fail("--force goes with --hpgl");
    // The checks above leave at most one of the three sources set. With none, the mode is kScript
    // and the input "-", so a bare kora-host reads a script from standard input.
    o.mode = hpgl ? Options::Mode::kHpgl : svg ? Options::Mode::kSvg : Options::Mode::kScript;
    o.input = hpgl ? *hpgl : svg ? *svg : script.value_or("-");
    return {o, {}};
}

}  // namespace kora::host
