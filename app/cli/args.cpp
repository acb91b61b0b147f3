#include "app/cli/args.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>

namespace orvane::cli {

namespace {

// A decimal unsigned 32-bit number, digits only.
std::optional<uint32_t> parse_u32(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Mode mode_of(const Cli& cli) {
    if (cli.command) return Mode::kPlay;
    bool any_filter = cli.name || cli.country || cli.tag || cli.bitrate_min;
    if (!cli.offline && !any_filter) return Mode::kInteractive;
    return Mode::kSearch;
}

std::variant<Cli, int> parse_args(int argc, const char* const* argv) {
    CLI::App app{"An internet-radio player for the terminal.", "orvane"};
    std::string name, country, tag, bitrate, url;
    Cli cli;

    auto* name_opt = app.add_option("--name", name)->type_name("<NAME>");
    auto* country_opt = app.add_option("--country", country)->type_name("<COUNTRY>");
    auto* tag_opt = app.add_option("--tag", tag)->type_name("<TAG>");
    auto* bitrate_opt =
        app.add_option("--bitrate-min", bitrate)
            ->type_name("<BITRATE_MIN>")
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    return parse_u32(value) ? "" : "invalid value '" + value +
                                                      "': expected an unsigned 32-bit number";
                },
                "", "u32"));
    app.add_flag("--offline", cli.offline, "search local cache only");
    app.add_flag("--no-emoji", cli.no_emoji, "use [FR] codes instead of emoji flags");

    auto* play = app.add_subcommand("play", "play one stream URL");
    play->add_option("url", url)->required()->type_name("<URL>");
    app.require_subcommand(0, 1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, std::cout, std::cerr);
            return 0;
        }
        app.exit(e, std::cout, std::cerr);
        return 2;
    }

    if (play->parsed()) cli.command = PlayCommand{url};
    if (name_opt->count() > 0) cli.name = name;
    if (country_opt->count() > 0) cli.country = country;
    if (tag_opt->count() > 0) cli.tag = tag;
    if (bitrate_opt->count() > 0) cli.bitrate_min = parse_u32(bitrate);
    return cli;
}

}  // namespace orvane::cli
