// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

namespace kora::host {

const char* const kUsage =
    "usage: kora-host [-I XX] [--print] [--quiet] [SCRIPT | -]\n"
    "       kora-host [-I XX] [--print] [--quiet] [--force] [--optimize] [--model N] --hpgl FILE\n"
    "       kora-host --estimate FILE [--optimize] [--model N]\n"
    "       kora-host [-I XX] --status | --unload\n"
    "\n"
    "  -I, --vector XX  the driver at interrupt vector XX (hexadecimal, default 78)\n"
    "  --print          write each reply as four hexadecimal words\n"
    "  --quiet          no progress line on a terminal\n"
    "  --hpgl FILE      play an HP-GL file as one plot\n"
    "  --force          with --hpgl: play a file that does not read as HP-GL\n"
    "  --optimize       join and order the strokes, pen by pen, for the least pen-up travel\n"
    "  --no-optimize    keep the drawing's own order (the default for HP-GL)\n"
    "  --estimate FILE  send nothing: the strokes, lengths, pen changes, bytes and time on paper\n"
    "  --model N        the plotter model (1 to 10, default 1: 7475) the time is reckoned for\n"
    "  --status         name the driver at the vector: its pid and socket\n"
    "  --unload         unload the driver at the vector and wait until it is gone\n"
    "  -h, --help       show this help\n"
    "  --version        show the version of kora\n"
    "\n"
    "A script has one request a line: begin, end, move X Y, draw X Y, pen N, speed N,\n"
    "linetype N, up, abort, req AX [BX [CX [DX]]]; '#' starts a comment.\n";

namespace {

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

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    auto fail = [](std::string msg, bool usage = false) { return ParsedOptions{std::nullopt, std::move(msg), usage}; };

    // getopt_long wants a writable argv; it only permutes the pointers.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back("kora-host");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Options o;
    std::optional<std::string> hpgl;
    std::optional<std::string> estimate;
    std::optional<Options::Mode> action;  // --status or --unload
    optind = 0;  // a fresh scan each call (glibc)
    opterr = 0;  // our own messages, named kora-host whatever the path it was started by
    for (int id; (id = getopt_long(argc, argv.data(), ":I:i:h", kLongOptions, nullptr)) != -1;) {
        const std::string word = argv[static_cast<size_t>(optind - 1)];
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
                if (o.optimize && *o.optimize != (id == kOptOptimize)) return fail("--optimize or --no-optimize, not both");
                o.optimize = id == kOptOptimize;
                break;
            case kOptEstimate: estimate = optarg; break;
            case kOptModel: {
                const std::string n = optarg;
                if (n.size() > 2 || n.empty() || n.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(n) < 1 || std::stoi(n) > 10) {
                    return fail("--model takes a model number from 1 to 10");
                }
                o.model = std::stoi(n);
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
            case ':':
                if (optopt == kOptModel) return fail("--model takes a model number from 1 to 10");
                return fail(word + " takes " +
                            (optopt == kOptHpgl || optopt == kOptEstimate ? "a file" : "a vector of two hexadecimal digits"));
            default: return fail("unknown option " + word, true);
        }
    }
    const std::optional<std::string> script =
        optind < argc ? std::optional<std::string>(argv[static_cast<size_t>(optind)]) : std::nullopt;
    if (optind + 1 < argc) return fail("one script at a time", true);
    if (action) {
        if (script || hpgl || estimate || o.print) return fail("--status and --unload take no script");
        o.mode = *action;
        return {o, {}};
    }
    if (estimate) {
        if (script || hpgl || o.print || o.force) return fail("--estimate sends nothing: it takes no script, --hpgl, --print or --force");
        o.mode = Options::Mode::kEstimate;
        o.input = *estimate;
        return {o, {}};
    }
    if (hpgl && script) return fail("a script or --hpgl, not both");
    if (o.force && !hpgl) return fail("--force goes with --hpgl");
    if (o.optimize && !hpgl) return fail("--optimize and --no-optimize go with a drawing (--hpgl, --estimate)");
    o.mode = hpgl ? Options::Mode::kHpgl : Options::Mode::kScript;
    o.input = hpgl ? *hpgl : script.value_or("-");
    return {o, {}};
}

}  // namespace kora::host
