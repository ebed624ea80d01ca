// SPDX-License-Identifier: MIT
#include "options.h"

#include <gtest/gtest.h>

namespace kora::plotter {
namespace {

// Runs parse_options on argument lists and checks the Options or the error text that comes back.
// parse_ok serves the lists that must be accepted: it reports the parser's error as a failure but
// returns default Options, so the caller's own checks still run. The bad command lines are read
// from ParsedOptions directly, since there the options must be missing and the error filled.
// Between them the tests cover defaults, rates worked out from other options, and which options
// may stand together.
Options parse_ok(const std::vector<std::string>& args) {
    const ParsedOptions p = parse_options(args);
    EXPECT_TRUE(p.options) << p.error;
    return p.options.value_or(Options{});
}

TEST(Options, LinkModeDefaults) {
    const Options o = parse_ok({"--link", "/tmp/com1"});
    EXPECT_EQ(o.mode, Options::Mode::kLink);
    EXPECT_EQ(o.link, "/tmp/com1");
    // The line carries a tenth of its baud rate in characters a second: 38400 gives 3840 and 4800
    // gives 480, so the default of 960 is 9600 baud. Without --drain the plotter drains as fast as
    // the line.
    EXPECT_DOUBLE_EQ(o.line_cps(), 960);
    EXPECT_DOUBLE_EQ(o.drain_cps(), 960);
    EXPECT_EQ(o.buffer, 1024u);
    EXPECT_EQ(o.clip, kDefaultClip);
    // For the optional values this asks whether they were given, not what they hold.
    EXPECT_FALSE(o.answer || o.silent || o.xoff_after || o.deaf_after || o.fifo);
}

TEST(Options, EveryLinkOption) {
    // A value may follow its option as the next argument or after an equals sign. The answer is
    // passed as a backslash and an r, as typed in a shell, and the parser turns the two into one
    // carriage return.
    const Options o = parse_ok({"--link=/l", "--baud", "38400", "--buffer", "128", "--drain=200", "--clip",
                                "-450,-300,450,300", "--answer", "1,2\\r", "--silent", "--xoff-after", "7",
                                "--deaf-after", "9", "--record", "r", "--svg", "s", "--stats", "j", "--fifo", "256"});
    EXPECT_DOUBLE_EQ(o.line_cps(), 3840);
    EXPECT_DOUBLE_EQ(o.drain_cps(), 200);
    EXPECT_EQ(o.buffer, 128u);
    EXPECT_EQ(o.clip, (ClipLimits{-450, -300, 450, 300}));
    EXPECT_EQ(o.answer, "1,2\r");
    EXPECT_TRUE(o.silent);
    EXPECT_EQ(o.xoff_after, 7u);
    EXPECT_EQ(o.deaf_after, 9u);
    EXPECT_EQ(o.record, "r");
    EXPECT_EQ(o.svg, "s");
    EXPECT_EQ(o.stats, "j");
    EXPECT_EQ(o.fifo, 256u);

    const Options unlimited = parse_ok({"--link", "/l", "--baud", "0"});
    EXPECT_DOUBLE_EQ(unlimited.drain_cps(), 0) << "no line limit and no --drain: no drain limit";
    EXPECT_EQ(parse_ok({"--link", "/l", "--answer", ""}).answer, "") << "an empty answer is an answer";
}

TEST(Options, Mechanics) {
    const Options live = parse_ok({"--link", "/l", "--mechanics"});
    EXPECT_TRUE(live.mechanics);
    EXPECT_EQ(live.model, 1) << "the 7475 unless told";
    EXPECT_EQ(parse_ok({"--link", "/l", "--mechanics", "--model", "9"}).model, 9);
    // A plot file timed in simulated time: the line's speed and the buffer count, no SVG needed.
    const Options timed = parse_ok({"--render", "p", "--mechanics", "--model=2", "--stats", "j", "--baud", "4800",
                                    "--buffer", "256"});
    // With --mechanics a render needs no --svg and also takes --stats, --baud and --buffer;
    // without it the same options are refused, as the bad command lines below show.
    EXPECT_EQ(timed.mode, Options::Mode::kRender);
    EXPECT_EQ(timed.model, 2);
    EXPECT_EQ(timed.stats, "j");
    EXPECT_DOUBLE_EQ(timed.line_cps(), 480);
    EXPECT_EQ(timed.buffer, 256u);
    EXPECT_FALSE(parse_ok({"--link", "/l"}).mechanics);
}

TEST(Options, RenderMode) {
    const Options o = parse_ok({"--render", "plot.plt", "--svg", "out.svg", "--clip", "0,0,10365,7962"});
    EXPECT_EQ(o.mode, Options::Mode::kRender);
    EXPECT_EQ(o.render, "plot.plt");
    // Tells a clip from the command line apart from the default, which o.clip alone could not if
    // both were equal.
    EXPECT_TRUE(o.clip_given);
    // Help needs neither --link nor --render, though an empty command line is refused.
    EXPECT_EQ(parse_ok({"--help"}).mode, Options::Mode::kHelp);
}

TEST(Options, BadCommandLines) {
    // An empty value counts as missing for --link, while --answer accepts one. The clip 10,0,5,100
    // has its right edge left of its left edge. Even with --mechanics a render still refuses
    // --record.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "--link PATH or --render PLOTFILE"},
        {{"--link"}, "--link needs a value"},
        {{"--link", ""}, "--link needs a value"},
        {{"--link", "l", "--baud", "fast"}, "--baud: not a number"},
        {{"--link", "l", "--baud", "-1"}, "--baud: not a number"},
        {{"--link", "l", "--buffer", "0"}, "at least 1 byte"},
        {{"--link", "l", "--xoff-after"}, "--xoff-after needs a value"},
        {{"--link", "l", "--clip", "1,2,3"}, "--clip wants"},
        {{"--link", "l", "--clip", "1,2,3,4,5"}, "--clip wants"},
        {{"--link", "l", "--clip", "10,0,5,100"}, "--clip wants"},
        {{"--link", "l", "--clip", "0,0,40000,1"}, "--clip wants"},
        {{"--link", "l", "--render", "p"}, "exclude each other"},
        {{"--render", "p"}, "--render needs --svg"},
        {{"--render", "p", "--svg", "s", "--baud", "1"}, "--render takes only"},
        {{"--link", "l", "--colour"}, "unknown option '--colour'"},
        {{"--link", "l", "-x"}, "unknown option '-x'"},
        {{"--link", "l", "--fifo", "0"}, "--fifo must hold at least 1 byte"},
        {{"--link", "l", "--fifo"}, "--fifo needs a value"},
        {{"--link", "l", "stray"}, "unexpected argument 'stray'"},
        {{"--render", "p", "--svg", "s", "--fifo", "16"}, "--render takes only"},
        {{"--render", "p", "--svg", "s", "--stats", "j"}, "--render takes only"},
        {{"--render", "p", "--mechanics", "--record", "r"}, "--render takes only"},
        {{"--link", "l", "--model", "2"}, "--model is the mechanism of --mechanics"},
        {{"--link", "l", "--mechanics", "--model", "0"}, "--model: not a number from 1 to 10"},
        {{"--link", "l", "--mechanics", "--model", "11"}, "--model: not a number from 1 to 10"},
    };
    for (const auto& [args, message] : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ParsedOptions p = parse_options(args);
        EXPECT_FALSE(p.options);
        // The message is looked for as a part of the error, so the text around it may change.
        EXPECT_NE(p.error.find(message), std::string::npos) << p.error;
    }
}

}  // namespace
}  // namespace kora::plotter
