// SPDX-License-Identifier: MIT
#include "options.h"

#include <gtest/gtest.h>

namespace kora::host {
namespace {

using Mode = Options::Mode;

TEST(HostOptions, WhatEachCommandLinePlays) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        unsigned vector;
        std::string input;
        bool print, quiet;
    };
    // Vectors are read as hexadecimal with or without a prefix letter's space, in either case:
    // "7a" is 0x7a and -iFF is 0xff. Giving --unload twice is accepted, unlike --status with
    // --unload. The "-" in the rows for other modes is a filler that is not compared.
    const Case cases[] = {
        {{}, Mode::kScript, 0x78, "-", false, false},
        {{"plot.txt"}, Mode::kScript, 0x78, "plot.txt", false, false},
        {{"-"}, Mode::kScript, 0x78, "-", false, false},
        {{"-I", "7a", "--print", "plot.txt"}, Mode::kScript, 0x7a, "plot.txt", true, false},
        {{"-iFF", "--quiet", "--hpgl", "d.hpgl"}, Mode::kHpgl, 0xff, "d.hpgl", false, true},
        {{"--hpgl=d.hpgl", "--vector", "0"}, Mode::kHpgl, 0, "d.hpgl", false, false},
        {{"plot.txt", "--print"}, Mode::kScript, 0x78, "plot.txt", true, false},  // options anywhere
        {{"--status", "-I", "79"}, Mode::kStatus, 0x79, "-", false, false},
        {{"--unload", "--unload"}, Mode::kUnload, 0x78, "-", false, false},
        {{"--help", "--bogus"}, Mode::kHelp, 0x78, "-", false, false},  // help before anything after
        {{"-h"}, Mode::kHelp, 0x78, "-", false, false},
        {{"--version"}, Mode::kVersion, 0x78, "-", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ParsedOptions p = parse_options(c.args);
        // The assertion has to come before the optional is dereferenced. It leaves the whole test,
        // so rows after the first refused command line are not tried.
        ASSERT_TRUE(p.options) << p.error;
        EXPECT_EQ(p.options->mode, c.mode);
        EXPECT_EQ(p.options->vector, c.vector);
        // The other modes play no input, so the table makes no promise about what the field holds
        // for them.
        if (c.mode == Mode::kScript || c.mode == Mode::kHpgl) {
            EXPECT_EQ(p.options->input, c.input);
        }
        EXPECT_EQ(p.options->print, c.print);
        EXPECT_EQ(p.options->quiet, c.quiet);
    }
}

TEST(HostOptions, ForceGoesWithHpgl) {
    // --force stands before --hpgl on purpose: the pairing can only be judged once all arguments
    // are read, not as each one is met.
    const ParsedOptions p = parse_options({"--force", "--hpgl", "d.bin"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->force);
    EXPECT_FALSE(parse_options({"--hpgl", "d.bin"}).options->force);
}

TEST(HostOptions, DrawingsAndHowTheyArePlaced) {
    const ParsedOptions svg = parse_options({"--svg", "a.svg"});
    ASSERT_TRUE(svg.options) << svg.error;
    EXPECT_EQ(svg.options->mode, Mode::kSvg);
    EXPECT_EQ(svg.options->input, "a.svg");
    EXPECT_FALSE(svg.options->drawing.given);
    EXPECT_FALSE(svg.options->drawing.plot.placed);
    // Without --model a drawing is laid out for 1016 units per inch and 8 pens. That differs from
    // an explicit --model 1, which gives 1021 and 6 below, even though the model field itself
    // defaults to 1. model_given is what tells the two apart.
    EXPECT_EQ(svg.options->drawing.plot.plotter.units_per_inch, 1016);
    EXPECT_EQ(svg.options->drawing.plot.plotter.pens, 8);

    // Sets nearly every drawing option at once, to show that they combine and that each reaches
    // its own field. The paper name is matched in any case and stored as "A3".
    const ParsedOptions p = parse_options({"--model", "1", "--paper", "a3", "--portrait", "--margin", "5", "--fit",
                                           "--center", "--rotate", "270", "--crop", "--tolerance", "0.1", "--hatch",
                                           "2", "--pen", "#c00=2", "--pen", "blue=3", "--extents", "drawing.svg"});
    ASSERT_TRUE(p.options) << p.error;
    const DrawingOptions& d = p.options->drawing;
    EXPECT_EQ(p.options->mode, Mode::kScript);  // told from a script by its content
    EXPECT_EQ(p.options->model, 1);
    EXPECT_TRUE(p.options->model_given);
    EXPECT_EQ(d.plot.plotter.units_per_inch, 1021);
    EXPECT_EQ(d.plot.plotter.pens, 6);
    // Stops the test before the paper is dereferenced in the next check.
    ASSERT_TRUE(d.plot.placement.paper);
    EXPECT_EQ(d.plot.placement.paper->name, "A3");
    EXPECT_TRUE(d.plot.placement.portrait);
    EXPECT_EQ(d.plot.placement.margin_mm, 5);
    EXPECT_TRUE(d.plot.placement.fit && d.plot.placement.center && d.plot.placement.crop);
    // Rotation is kept as a count of quarter turns, so 270 degrees is 3.
    EXPECT_EQ(d.plot.placement.quarter_turns, 3);
    // Exact comparison works because "0.1" read from the command line and the literal 0.1 both
    // round to the same nearest double.
    EXPECT_EQ(d.plot.svg.tolerance_mm, 0.1);
    EXPECT_EQ(d.plot.svg.hatch_mm, 2);
    // The size is asserted first because the next two checks index the list. Choices keep command
    // line order, and a colour's key stays as it was typed.
    ASSERT_EQ(d.plot.svg.pen_choices.size(), 2u);
    EXPECT_EQ(d.plot.svg.pen_choices[0].key, "#c00");
    EXPECT_EQ(d.plot.svg.pen_choices[1].pen, 3);
    EXPECT_TRUE(d.extents && d.given && d.plot.placed);

    // Options that do not place a drawing leave an HP-GL file where it stands.
    const ParsedOptions kept = parse_options({"--model", "9", "--hpgl", "a.hpgl"});
    ASSERT_TRUE(kept.options) << kept.error;
    // given and placed are separate: a model counts as a drawing option but does not place
    // anything, while --scale alone, in the next case, does.
    EXPECT_TRUE(kept.options->drawing.given);
    EXPECT_FALSE(kept.options->drawing.plot.placed);
    const ParsedOptions scaled = parse_options({"--scale", "0.5", "--hpgl", "a.hpgl"});
    ASSERT_TRUE(scaled.options) << scaled.error;
    EXPECT_TRUE(scaled.options->drawing.plot.placed);
    EXPECT_EQ(scaled.options->drawing.plot.placement.scale, 0.5);

    // Layers' labels are any text.
    const ParsedOptions layers = parse_options({"--pens-by", "layer", "--pen", "Outline a=b=2", "a.svg"});
    ASSERT_TRUE(layers.options) << layers.error;
    // The split is at the last equals sign, so "Outline a=b=2" is the label "Outline a=b" and pen
    // 2. With --pens-by layer the key is not checked as a colour, which would otherwise refuse it.
    EXPECT_EQ(layers.options->drawing.plot.svg.pen_choices[0].key, "Outline a=b");
    EXPECT_TRUE(layers.options->drawing.plot.svg.pens_by_layer);
}

TEST(HostOptions, OptimizeEstimateAndModel) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        // Three states: an empty optional means neither option was given, which the caller can
        // tell from an explicit false.
        std::optional<bool> optimize;
        int model;
    };
    // Repeating --no-optimize is fine, and only the opposite pair is refused. Rows without --model
    // show its default of 1.
    const Case cases[] = {
        {{"--hpgl", "d"}, Mode::kHpgl, std::nullopt, 1},
        {{"--hpgl", "d", "--optimize"}, Mode::kHpgl, true, 1},
        {{"--no-optimize", "--hpgl", "d", "--no-optimize"}, Mode::kHpgl, false, 1},
        {{"--estimate", "d"}, Mode::kEstimate, std::nullopt, 1},
        {{"--estimate=d", "--model", "9", "--optimize"}, Mode::kEstimate, true, 9},
        {{"--model=10", "plot.txt"}, Mode::kScript, std::nullopt, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ParsedOptions p = parse_options(c.args);
        ASSERT_TRUE(p.options) << p.error;
        EXPECT_EQ(p.options->mode, c.mode);
        EXPECT_EQ(p.options->optimize, c.optimize);
        EXPECT_EQ(p.options->model, c.model);
    }
    // The table does not compare input, so the file name given to --estimate is checked here.
    EXPECT_EQ(parse_options({"--estimate", "d.plt"}).options->input, "d.plt");
}

TEST(HostOptions, EveryRefusalNamesItsReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        bool usage;
    };
    // Several rows sit just past a limit or hide a rule. "--vector=" is reported under -I, as both
    // spell one option. --model=+3 shows that a sign is refused, and 2x that a number must be the
    // whole argument. The -1 after --margin is taken as its value, not as another option. red=7
    // fails only because model 1 has six pens; without a model the limit is 8, so the row there
    // uses 9. Two rows expect the usage text: a second script and an unknown option.
    const Case cases[] = {
        {{"-I", "123"}, "-I takes a vector of two hexadecimal digits", false},
        {{"-I", "g1"}, "-I takes a vector of two hexadecimal digits", false},
        {{"--vector="}, "-I takes a vector of two hexadecimal digits", false},
        {{"-I"}, "-I takes a vector of two hexadecimal digits", false},
        {{"--hpgl"}, "--hpgl takes a file", false},
        {{"--status", "--unload"}, "--status or --unload, not both", false},
        {{"--status", "plot.txt"}, "--status and --unload take no script", false},
        {{"--unload", "--print"}, "--status and --unload take no script", false},
        {{"--hpgl", "d.hpgl", "plot.txt"}, "a script or --hpgl, not both", false},
        {{"a.txt", "b.txt"}, "one script at a time", true},
        {{"--optimize", "--no-optimize", "--hpgl", "d"}, "--optimize or --no-optimize, not both", false},
        {{"--estimate", "d", "--print"}, "--estimate sends nothing: it takes no script, --hpgl, --svg, --print or --force", false},
        {{"--estimate", "d", "--hpgl", "e"}, "--estimate sends nothing: it takes no script, --hpgl, --svg, --print or --force", false},
        {{"--estimate"}, "--estimate takes a file", false},
        {{"--model", "0", "--estimate", "d"}, "--model takes a model number from 1 to 10", false},
        {{"--model", "11", "--estimate", "d"}, "--model takes a model number from 1 to 10", false},
        {{"--model=+3", "--estimate", "d"}, "--model takes a model number from 1 to 10", false},
        {{"--model"}, "--model takes a model number from 1 to 10", false},
        {{"--force", "plot.txt"}, "--force goes with --hpgl", false},
        // drawings
        {{"--svg"}, "--svg takes a file", false},
        {{"--svg", "a.svg", "b.txt"}, "--svg or a script, not both", false},
        {{"--svg", "a.svg", "--hpgl", "b.hpgl"}, "--svg or --hpgl, not both", false},
        {{"--model", "11", "a.svg"}, "--model takes a model number from 1 to 10", false},
        {{"--model=0", "a.svg"}, "--model takes a model number from 1 to 10", false},
        {{"--paper", "A5", "a.svg"}, "--paper takes A4, A3, A2, A1, A0, A, B, C, D, E or WxHmm", false},
        {{"--paper"}, "--paper takes a paper size", false},
        {{"--fit", "a.svg"}, "--fit needs --paper", false},
        {{"--margin", "5", "--center", "a.svg"}, "--margin needs --paper", false},
        {{"--paper", "A4", "--margin", "-1", "a.svg"}, "--margin takes millimetres, 0 or more", false},
        {{"--paper", "A4", "--landscape", "--portrait", "a.svg"}, "--landscape or --portrait, not both", false},
        {{"--paper", "A4", "--fit", "--scale", "2", "a.svg"}, "--fit or --scale, not both", false},
        {{"--scale", "0", "a.svg"}, "--scale takes a factor above 0", false},
        {{"--scale", "2x", "a.svg"}, "--scale takes a factor above 0", false},
        {{"--rotate", "45", "a.svg"}, "--rotate takes 0, 90, 180 or 270 (degrees counterclockwise)", false},
        {{"--tolerance", "0", "a.svg"}, "--tolerance takes millimetres, 0.001 to 10", false},
        {{"--hatch", "0.01", "a.svg"}, "--hatch takes millimetres, 0.05 or more", false},
        {{"--pen", "red", "a.svg"}, "--pen takes COLOR=N, a colour or a layer's label and a pen number", false},
        {{"--pen", "red=0", "a.svg"}, "--pen takes COLOR=N, a colour or a layer's label and a pen number", false},
        {{"--pen", "=2", "a.svg"}, "--pen takes COLOR=N, a colour or a layer's label and a pen number", false},
        {{"--pen", "reddish=2", "a.svg"}, "--pen reddish=2: 'reddish' is not a colour (--pens-by layer takes layers' labels)",
         false},
        {{"--model", "1", "--pen", "red=7", "a.svg"}, "--pen red=7: the 7475 has pens 1 to 6", false},
        {{"--pen", "red=9", "a.svg"}, "--pen red=9: the plotter has pens 1 to 8", false},
        {{"--pens-by", "size", "a.svg"}, "--pens-by takes color or layer", false},
        {{"--status", "--paper", "A4"}, "--status and --unload take no script", false},
        {{"--bogus"}, "unknown option --bogus", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ParsedOptions p = parse_options(c.args);
        // Nothing is dereferenced on this path, so a plain expectation is enough and the remaining
        // rows still run after a failure.
        EXPECT_FALSE(p.options);
        // Messages are compared in full, so rewording one in the parser means changing its rows
        // here as well.
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.show_usage, c.usage);
    }
}

}  // namespace
}  // namespace kora::host
