// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

#include <charconv>
#include <limits>

#include "plotter_device.h"

namespace kora::plotter {

// Turns the argument words into one Options value or one error message. parse_options runs
// getopt_long over kLongOptions, and the ids from that table steer a switch that checks and stores
// each value through parse_uint, parse_clip or unescape_answer. Rules that tie several options
// together are tested after the loop, so they hold whatever order the options came in. getopt_long
// keeps its position in global variables, so two threads must not parse at the same time.
const char* const kUsage =
    "usage: kora-plotter --link PATH [options]\n"
    "       kora-plotter --render PLOTFILE --svg OUT [--clip X1,Y1,X2,Y2]\n"
    "                    [--mechanics [--model N] [--stats FILE] [--baud N] [--buffer N]]\n"
    "       kora-plotter --help | --version\n"
    "\n"
    "A pen plotter on a pseudo-terminal: PATH becomes a symbolic link to its serial line.\n"
    "  --baud N          line speed, 7E1 framing (default 9600; 0: no limit)\n"
    "  --buffer N        input buffer in bytes (default 1024)\n"
    "  --drain N         characters a second the pen works off (default: the line's speed)\n"
    "  --fifo N          behind a USB adapter whose transmit FIFO holds N bytes: what the sender\n"
    "                    hands over goes into the FIFO at once and on to the plotter at the\n"
    "                    line's rate, XOFF or not; a sender's own XOFF stop holds the rest\n"
    "  --clip X1,Y1,X2,Y2  hard clip limits, answered to OH; (default -23784,-17685,23784,17685)\n"
    "  --answer TEXT     answer OH; with TEXT as given (\\r: carriage return)\n"
    "  --silent          LOCAL mode: take data, never answer\n"
    "  --xoff-after N    send XOFF after N bytes and never XON\n"
    "  --deaf-after N    stop reading after N bytes\n"
    "  --mechanics       the pen takes its time: the buffer is worked off as the model's\n"
    "                    mechanism draws (speed, acceleration, corners, pen lifts and changes)\n"
    "  --model N         the model whose mechanism --mechanics is (1 to 10, default 1: 7475)\n"
    "  --record FILE     keep every byte received\n"
    "  --svg FILE        draw what was plotted (written at the end)\n"
    "  --stats FILE      counters as JSON (written at the end); with --mechanics also the time\n"
    "                    on paper, pen-down and pen-up length and pen changes\n"
    "  --help            this text\n"
    "  --version         the version of kora\n"
    "SIGTERM or SIGINT ends it: it takes in what waits on the line, writes its files, removes PATH.\n";

namespace {

// The whole text has to be one decimal number: from_chars accepts no leading space or sign here,
// and the end check refuses a tail, so "12x" fails although 12 was read. A number too big for 64
// bits fails through ec. `out` is written only on success.
bool parse_uint(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v > max) return false;
    out = v;
    return true;
}

// Reads exactly four integers with single commas between them: "0,0,100,200" becomes x1=0, y1=0,
// x2=100, y2=200. Negative numbers are accepted, spaces are not. `out` keeps its old value on
// failure.
bool parse_clip(const std::string& text, ClipLimits& out) {
    int v[4];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != ',') return false;
            ++p;
        }
        const auto [next, ec] = std::from_chars(p, end, v[i]);
        // ec has to be tested first: after a failed conversion v[i] was never set.
        if (ec != std::errc{} || v[i] < -32768 || v[i] > 32767) return false;
        p = next;
    }
    // Text left after the fourth number, such as a fifth value, is refused. Equal corners pass, so
    // a clip area may have no width or height.
    if (p != end || v[0] > v[2] || v[1] > v[3]) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

// The ids without a short form start at 256, above any character code, so they can't collide with
// the 'h', '?' and ':' that getopt_long also returns. Help is 'h' itself, so -h and --help reach
// the same case.
enum OptionId {
    kOptHelp = 'h',
    kOptLink = 256,
    kOptRender,
    kOptSvg,
    kOptRecord,
    kOptStats,
    kOptAnswer,
    kOptClip,
    kOptSilent,
    kOptBaud,
    kOptBuffer,
    kOptDrain,
    kOptFifo,
    kOptXoffAfter,
    kOptDeafAfter,
    kOptVersion,
    kOptMechanics,
    kOptModel,
};

// getopt_long finds the end of the table by the all-zero row, which must stay last. The null flag
// pointers make it return the id in the fourth column.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, kOptHelp},
    {"link", required_argument, nullptr, kOptLink},
    {"render", required_argument, nullptr, kOptRender},
    {"svg", required_argument, nullptr, kOptSvg},
    {"record", required_argument, nullptr, kOptRecord},
    {"stats", required_argument, nullptr, kOptStats},
    {"answer", required_argument, nullptr, kOptAnswer},
    {"clip", required_argument, nullptr, kOptClip},
    {"silent", no_argument, nullptr, kOptSilent},
    {"baud", required_argument, nullptr, kOptBaud},
    {"buffer", required_argument, nullptr, kOptBuffer},
    {"drain", required_argument, nullptr, kOptDrain},
    {"fifo", required_argument, nullptr, kOptFifo},
    {"xoff-after", required_argument, nullptr, kOptXoffAfter},
    {"deaf-after", required_argument, nullptr, kOptDeafAfter},
    {"version", no_argument, nullptr, kOptVersion},
    {"mechanics", no_argument, nullptr, kOptMechanics},
    {"model", required_argument, nullptr, kOptModel},
    {nullptr, 0, nullptr, 0},
};

// Gives messages the full option name even if the user typed an abbreviation, which getopt_long
// accepts. The closing row has no name and is passed over.
const char* name_of(int id) {
    for (const option& o : kLongOptions) {
        if (o.name != nullptr && o.val == id) return o.name;
    }
    return "?";
}

}  // namespace

// The first error ends the parse and is the only one reported. An option given twice keeps its
// last value, while the *_given flags only ever go from false to true.
ParsedOptions parse_options(const std::vector<std::string>& args) {
    Options o;
    bool link_only_given = false;
    bool model_given = false;
    bool timing_given = false;  // --stats, --baud, --buffer: with --mechanics, --render takes them
    bool help = false;
    bool version = false;
    auto fail = [](std::string msg) { return ParsedOptions{std::nullopt, std::move(msg)}; };

    // getopt_long wants a writable argv; it only permutes the pointers.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back("kora-plotter");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only when `words` is complete. Adding a string later could move the
    // others and leave these pointers dangling. The null pointer after them ends the array, as in
    // main's argv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    optind = 0;  // a fresh scan each call (glibc)
    // Stops getopt_long from printing its own messages, since errors go back to the caller as
    // text. The ':' in the option string makes a missing value come back as ':' instead of '?'.
    opterr = 0;
    constexpr uint64_t kCountMax = uint64_t{1} << 62;
    for (;;) {
        // "+": stop at the first word that is not an option, so that it can be named below.
        const int id = getopt_long(argc, argv.data(), "+:h", kLongOptions, nullptr);
        if (id == -1) break;
        if (id == '?') {
            // For an unknown long option optopt is 0 and optind has already moved past the word,
            // so the word before optind is the one to name. For an unknown short option optopt
            // holds its letter, which matters in a group such as "-xy", where the word alone would
            // not tell which letter failed.
            const std::string word = optind >= 1 && optind <= argc ? words[static_cast<size_t>(optind - 1)] : "";
            // Built apart: GCC 12 at -O3 sees a false overlap (-Wrestrict) in "-" + std::string.
            const std::string named = optopt != 0 ? std::string{'-', static_cast<char>(optopt)} : word;
            return fail("unknown option '" + named + "'");
        }
        if (id == ':') {
            // A value can be missing only when the option is the last word, and optind is then
            // just past it.
            const std::string word = words[static_cast<size_t>(optind - 1)];
            return fail(word.substr(0, word.find('=')) + " needs a value");
        }
        const std::string name = std::string("--") + name_of(id);
        const std::string text = optarg != nullptr ? optarg : "";
        // The result is the failure, not the number: an empty optional means `out` was set, and a
        // filled one is what parse_options must return.
        auto number = [&](uint64_t max, uint64_t& out) -> std::optional<ParsedOptions> {
            if (!parse_uint(text, max, out)) {
                return fail(name + ": not a number from 0 to " + std::to_string(max) + ": '" + text + "'");
            }
            return std::nullopt;
        };
        uint64_t v = 0;
        switch (id) {
        case kOptHelp:
            help = true;
            break;
        case kOptVersion:
            version = true;
            break;
        case kOptMechanics:
            o.mechanics = true;
            break;
        case kOptModel:
            // parse_uint has no lower bound, so 0 needs its own test.
            if (!parse_uint(text, 10, v) || v == 0) return fail("--model: not a number from 1 to 10: '" + text + "'");
            o.model = static_cast<int>(v);
            model_given = true;
            break;
        case kOptSilent:
            o.silent = true;
            link_only_given = true;
            break;
        case kOptLink:
        case kOptRender:
        case kOptSvg:
        case kOptRecord:
        case kOptStats:
        case kOptClip:
            // An empty value, as in "--link=", must be refused here, because the checks after the
            // loop read an empty link, render or svg string as an option not given.
            if (text.empty()) return fail(name + " needs a value");
            if (id == kOptLink) o.link = text;
            if (id == kOptRender) o.render = text;
            if (id == kOptSvg) o.svg = text;
            if (id == kOptRecord) o.record = text;
            if (id == kOptStats) o.stats = text;
            // Of the options in this group only --record is tied to --link. --stats joins the
            // timing options, while --svg and --clip are good for both ways of running and set
            // neither flag.
            link_only_given |= id == kOptRecord;
            timing_given |= id == kOptStats;
            if (id == kOptClip) {
                if (!parse_clip(text, o.clip)) {
                    return fail("--clip wants X1,Y1,X2,Y2 (-32768 to 32767, X1<=X2, Y1<=Y2): '" + text + "'");
                }
                o.clip_given = true;
            }
            break;
        case kOptAnswer:
            // An empty text still fills the optional, so "--answer=" asks for an empty answer,
            // which differs from giving no --answer.
            o.answer = unescape_answer(text);
            link_only_given = true;
            break;
        case kOptBaud:
            // 0 is let through and means no limit. The default of 9600 gives line_cps() 960
            // characters a second.
            if (auto f = number(10'000'000, o.baud)) return *f;
            timing_given = true;
            break;
        case kOptBuffer:
            if (auto f = number(uint64_t{1} << 26, o.buffer)) return *f;
            if (o.buffer == 0) return fail("--buffer must hold at least 1 byte");
            timing_given = true;
            break;
        case kOptDrain:
            if (auto f = number(10'000'000, v)) return *f;
            // Stored even when it is 0: drain_cps() then returns 0, whereas without --drain it
            // falls back to the line's speed.
            o.drain = v;
            link_only_given = true;
            break;
        case kOptFifo:
            if (auto f = number(uint64_t{1} << 26, v)) return *f;
            if (v == 0) return fail("--fifo must hold at least 1 byte");
            o.fifo = v;
            link_only_given = true;
            break;
        case kOptXoffAfter:
        case kOptDeafAfter:
            // 0 is accepted and fills the optional, so it is not the same as leaving the option
            // out.
            if (auto f = number(kCountMax, v)) return *f;
            (id == kOptXoffAfter ? o.xoff_after : o.deaf_after) = v;
            link_only_given = true;
            break;
        default:
            return fail("unknown option '" + words[static_cast<size_t>(optind - 1)] + "'");
        }
    }
    // The scan ended at the first word that is not an option, or after "--", and optind is the
    // index of that word.
    if (optind < argc) return fail("unexpected argument '" + words[static_cast<size_t>(optind)] + "'");

    // Comes before the checks on combinations, so --help works beside options that exclude each
    // other. A bad value has already failed in the loop, even after --help. With both given, help
    // wins.
    if (help || version) {
        o.mode = help ? Options::Mode::kHelp : Options::Mode::kVersion;
        return {o, {}};
    }
    if (!o.link.empty() && !o.render.empty()) return fail("--link and --render exclude each other");
    if (model_given && !o.mechanics) return fail("--model is the mechanism of --mechanics: give both");
    if (!o.render.empty()) {
        // With --mechanics the SVG may be left out, since a run for the --stats figures alone
        // makes sense.
        if (o.svg.empty() && !o.mechanics) return fail("--render needs --svg OUT");
        // "--render p --svg o --baud 1200" fails here, and passes once --mechanics is added.
        // --drain fails either way, because it sets link_only_given.
        if (link_only_given || (timing_given && !o.mechanics)) {
            return fail("--render takes only --svg and --clip, and with --mechanics --model, --stats, --baud and --buffer");
        }
        o.mode = Options::Mode::kRender;
        return {o, {}};
    }
    if (o.link.empty()) return fail("--link PATH or --render PLOTFILE is needed");
    o.mode = Options::Mode::kLink;
    return {o, {}};
}

}  // namespace kora::plotter
