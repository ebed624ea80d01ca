/*
 * Turns the command line into an Options value or one error message. parse_options walks the
 * arguments once, storing each value as it is checked, and the first bad one ends the parse. Only
 * after the walk is the mode chosen and are the options checked against each other, so --render
 * may come before or after the options it needs or excludes. A flag gathered on the way remembers
 * whether something was given that --render does not take.
 */
#include "options.h"

#include <charconv>
#include <limits>

#include "plotter_device.h"

namespace kora::plotter {

// Nothing ties this text to the parser: an option or limit changed in parse_options has to be
// changed here by hand.
const char* const kUsage =
    "usage: kora-plotter --link PATH [options]\n"
    "       kora-plotter --render PLOTFILE --svg OUT [--clip X1,Y1,X2,Y2]\n"
    "       kora-plotter --help | --version\n"
    "\n"
    "A pen plotter on a pseudo-terminal: PATH becomes a symbolic link to its serial line.\n"
    "  --baud N          line speed, 7E1 framing (default 9600; 0: no limit)\n"
    "  --buffer N        input buffer in bytes (default 1024)\n"
    "  --drain N         characters a second the pen works off (default: the line's speed)\n"
    "  --clip X1,Y1,X2,Y2  hard clip limits, answered to OH; (default -23784,-17685,23784,17685)\n"
    "  --answer TEXT     answer OH; with TEXT as given (\\r: carriage return)\n"
    "  --silent          LOCAL mode: take data, never answer\n"
    "  --xoff-after N    send XOFF after N bytes and never XON\n"
    "  --deaf-after N    stop reading after N bytes\n"
    "  --record FILE     keep every byte received\n"
    "  --svg FILE        draw what was plotted (written at the end)\n"
    "  --stats FILE      counters as JSON (written at the end)\n"
    "SIGTERM or SIGINT ends it: it takes in what waits on the line, writes its files, removes PATH.\n";

namespace {

// from_chars takes no blanks and no sign for an unsigned value and reports overflow; the end check
// refuses leftovers such as "12x". out changes only on success.
bool parse_uint(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v > max) return false;
    out = v;
    return true;
}

// Takes four whole numbers with single commas and no blanks, each in the signed 16-bit range.
// Equal edges are allowed, swapped ones are not.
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
        // ec is tested first because from_chars leaves v[i] unset when it fails.
        if (ec != std::errc{} || v[i] < -32768 || v[i] > 32767) return false;
        p = next;
    }
    if (p != end || v[0] > v[2] || v[1] > v[3]) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    Options o;
    bool link_only_given = false;
    bool help = false;
    bool version = false;
    auto fail = [](std::string msg) { return ParsedOptions{std::nullopt, std::move(msg)}; };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        // Splits at the first '=' only, so "--svg=a=b" gives the value "a=b".
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Advances i past the argument it takes, so the loop does not read it as an option. The
        // argument is taken even if it begins with a dash, which lets "--clip -10,-10,10,10" work.
        auto value = [&](std::string& out) -> bool {
            if (inline_value) {
                out = *inline_value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        auto number = [&](uint64_t max, uint64_t& out, std::string& err) -> bool {
            std::string text;
            if (!value(text)) {
                err = name + " needs a value";
                return false;
            }
            if (!parse_uint(text, max, out)) {
                err = name + ": not a number from 0 to " + std::to_string(max) + ": '" + text + "'";
                return false;
            }
            return true;
        };
        std::string err;
        constexpr uint64_t kCountMax = uint64_t{1} << 62;

        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else if (name == "--silent") {
            o.silent = true;
            link_only_given = true;
        } else if (name == "--link" || name == "--render" || name == "--svg" || name == "--record" ||
                   name == "--stats" || name == "--answer" || name == "--clip") {
            std::string text;
            if (!value(text)) return fail(name + " needs a value");
            // An empty answer is allowed, but an empty --link, --render or --svg would look like
            // an option not given in the checks at the end.
            if (text.empty() && name != "--answer") return fail(name + " needs a value");
            // --svg and --clip are left out because --render takes them too; --link has its own
            // check against --render.
            link_only_given |= name == "--record" || name == "--stats" || name == "--answer";
            if (name == "--link") o.link = text;
            if (name == "--render") o.render = text;
            if (name == "--svg") o.svg = text;
            if (name == "--record") o.record = text;
            if (name == "--stats") o.stats = text;
            if (name == "--answer") o.answer = unescape_answer(text);
            if (name == "--clip") {
                if (!parse_clip(text, o.clip)) {
                    return fail("--clip wants X1,Y1,X2,Y2 (-32768 to 32767, X1<=X2, Y1<=Y2): '" + text + "'");
                }
                o.clip_given = true;
            }
        } else if (name == "--baud") {
            if (!number(10'000'000, o.baud, err)) return fail(err);
            link_only_given = true;
        } else if (name == "--buffer") {
            if (!number(uint64_t{1} << 26, o.buffer, err)) return fail(err);
            // number() lets 0 through, which is a valid --baud, so the lower bound needs its own
            // check here.
            if (o.buffer == 0) return fail("--buffer must hold at least 1 byte");
            link_only_given = true;
        } else if (name == "--drain") {
            uint64_t v = 0;
            if (!number(10'000'000, v, err)) return fail(err);
            o.drain = v;
            link_only_given = true;
        } else if (name == "--xoff-after" || name == "--deaf-after") {
            uint64_t v = 0;
            if (!number(kCountMax, v, err)) return fail(err);
            (name == "--xoff-after" ? o.xoff_after : o.deaf_after) = v;
            link_only_given = true;
        } else {
            // args[i] is shown rather than name, so the message keeps any '=' part that was split
            // off.
            return fail("unknown option '" + args[i] + "'");
        }
    }

    // Comes before the mode checks, so --help works without --link or --render; it also wins over
    // --version. A bad option anywhere still fails first, inside the loop.
    if (help || version) {
        o.mode = help ? Options::Mode::kHelp : Options::Mode::kVersion;
        return {o, {}};
    }
    if (!o.link.empty() && !o.render.empty()) return fail("--link and --render exclude each other");
    if (!o.render.empty()) {
        if (o.svg.empty()) return fail("--render needs --svg OUT");
        if (link_only_given) return fail("--render takes only --svg and --clip");
        o.mode = Options::Mode::kRender;
        return {o, {}};
    }
    if (o.link.empty()) return fail("--link PATH or --render PLOTFILE is needed");
    o.mode = Options::Mode::kLink;
    return {o, {}};
}

}  // namespace kora::plotter
