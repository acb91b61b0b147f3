/*
 * Runs argument lists through parse_args and checks both outcomes it can return: a filled Cli, or
 * an int exit status. One helper turns a list of words into an argv, and each test walks a table
 * through it. Accepted lines are compared field by field, along with the mode that mode_of derives
 * from them; lines that end the run are checked by status alone.
 */
#include <gtest/gtest.h>

#include "app/cli/args.hpp"

using namespace orvane::cli;

namespace {

std::variant<Cli, int> parse(std::vector<std::string> args) {
    // The program name goes in before the pointers are taken, since an insert can move the strings
    // and leave c_str() pointers dangling.
    args.insert(args.begin(), "orvane");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_args(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(ParseArgs, OptionsAndModes) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        Cli expect;
    };
    // An option given as "" or 0 still counts as given and selects a search, while --no-emoji
    // alone stays interactive. 4294967295 is the largest 32-bit value, and 0128 is read as decimal
    // 128. A play command wins over a filter beside it.
    const std::vector<Case> cases = {
        {{}, Mode::kInteractive, {}},
        {{"--no-emoji"}, Mode::kInteractive, {.no_emoji = true}},
        {{"--offline"}, Mode::kSearch, {.offline = true}},
        {{"--name", ""}, Mode::kSearch, {.name = ""}},
        {{"--bitrate-min", "0"}, Mode::kSearch, {.bitrate_min = 0}},
        {{"--bitrate-min", "4294967295"}, Mode::kSearch, {.bitrate_min = 4294967295u}},
        {{"--bitrate-min=0128"}, Mode::kSearch, {.bitrate_min = 128}},
        {{"--offline", "--country", "DE", "--tag", "rock", "--name", "jazz fm"},
         Mode::kSearch,
         {.name = "jazz fm", .country = "DE", .tag = "rock", .offline = true}},
        {{"--country", "DE", "play", "http://x/s"},
         Mode::kPlay,
         {.command = PlayCommand{"http://x/s"}, .country = "DE"}},
        {{"--no-emoji", "play", "--", "-odd"},
         Mode::kPlay,
         {.command = PlayCommand{"-odd"}, .no_emoji = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
        const Cli& cli = std::get<Cli>(parsed);
        EXPECT_EQ(mode_of(cli), c.mode);
        EXPECT_EQ(cli.command.has_value(), c.expect.command.has_value());
        // Presence is compared first, so a mismatch is reported without dereferencing an empty
        // command.
        if (cli.command && c.expect.command) {
            EXPECT_EQ(cli.command->url, c.expect.command->url);
        }
        EXPECT_EQ(cli.name, c.expect.name);
        EXPECT_EQ(cli.country, c.expect.country);
        EXPECT_EQ(cli.tag, c.expect.tag);
        EXPECT_EQ(cli.bitrate_min, c.expect.bitrate_min);
        EXPECT_EQ(cli.offline, c.expect.offline);
        EXPECT_EQ(cli.no_emoji, c.expect.no_emoji);
    }
}

TEST(ParseArgs, UsageErrorsAndHelp) {
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--bogus"}, 2},
        {{"-n", "x"}, 2},  // no short forms
        {{"--name"}, 2},
        {{"--bitrate-min", "abc"}, 2},
        {{"--bitrate-min", "-1"}, 2},
        {{"--bitrate-min", "4294967296"}, 2},
        {{"--bitrate-min", "0x10"}, 2},
        {{"--bitrate-min", "1.5"}, 2},
        {{"play"}, 2},
        {{"play", "u", "--name", "x"}, 2},  // options go before the subcommand
        {{"play", "u", "v"}, 2},
        {{"stop"}, 2},
        {{"--version"}, 0},  // prints "orvane VERSION"
    };
    for (const auto& [args, status] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto parsed = parse(args);
        ASSERT_TRUE(std::holds_alternative<int>(parsed));
        EXPECT_EQ(std::get<int>(parsed), status);
    }
}
