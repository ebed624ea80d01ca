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
        ASSERT_TRUE(p.options) << p.error;
        EXPECT_EQ(p.options->mode, c.mode);
        EXPECT_EQ(p.options->vector, c.vector);
        if (c.mode == Mode::kScript || c.mode == Mode::kHpgl) {
            EXPECT_EQ(p.options->input, c.input);
        }
        EXPECT_EQ(p.options->print, c.print);
        EXPECT_EQ(p.options->quiet, c.quiet);
    }
}

TEST(HostOptions, ForceGoesWithHpgl) {
    const ParsedOptions p = parse_options({"--force", "--hpgl", "d.bin"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->force);
    EXPECT_FALSE(parse_options({"--hpgl", "d.bin"}).options->force);
}

TEST(HostOptions, OptimizeEstimateAndModel) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        std::optional<bool> optimize;
        int model;
    };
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
    EXPECT_EQ(parse_options({"--estimate", "d.plt"}).options->input, "d.plt");
}

TEST(HostOptions, EveryRefusalNamesItsReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        bool usage;
    };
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
        {{"--optimize", "plot.txt"}, "--optimize and --no-optimize go with a drawing (--hpgl, --estimate)", false},
        {{"--optimize", "--no-optimize", "--hpgl", "d"}, "--optimize or --no-optimize, not both", false},
        {{"--estimate", "d", "--print"}, "--estimate sends nothing: it takes no script, --hpgl, --print or --force", false},
        {{"--estimate", "d", "--hpgl", "e"}, "--estimate sends nothing: it takes no script, --hpgl, --print or --force", false},
        {{"--estimate"}, "--estimate takes a file", false},
        {{"--model", "0", "--estimate", "d"}, "--model takes a model number from 1 to 10", false},
        {{"--model", "11", "--estimate", "d"}, "--model takes a model number from 1 to 10", false},
        {{"--model=+3", "--estimate", "d"}, "--model takes a model number from 1 to 10", false},
        {{"--model"}, "--model takes a model number from 1 to 10", false},
        {{"--force", "plot.txt"}, "--force goes with --hpgl", false},
        {{"--bogus"}, "unknown option --bogus", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ParsedOptions p = parse_options(c.args);
        EXPECT_FALSE(p.options);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.show_usage, c.usage);
    }
}

}  // namespace
}  // namespace kora::host
