/*
 * Turns the command line into a Cli value, or into an exit status when parsing itself ends the
 * run. parse_args binds options to local strings, parses, and then copies into the Cli's optionals
 * only what was really given, so that an absent option stays distinct from an empty one. mode_of
 * later reads those optionals to choose what runs. The validators check numbers and dates during
 * parsing, so a bad value ends as a usage error before any mode starts.
 */
#include "app/cli/args.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>

#include "core/catalog/song_log.hpp"
#include "core/paths/paths.hpp"
#include "core/text/text.hpp"
#include "core/util/version.hpp"

namespace orvane::cli {

namespace {

// A decimal unsigned 32-bit number, digits only.
std::optional<uint32_t> parse_u32(const std::string& text) {
    // An empty text, a sign, a space or a suffix such as "128k" is refused before any conversion.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too large: "4294967295" is accepted, while "4294967296" sets an
    // out-of-range error and gives nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Where the data is and what the environment changes; the folder is looked
// up only when the help is printed.
std::string help_footer() {
    auto dir = paths::data_dir();
    // A failed lookup becomes part of the text, so the help still prints and shows the reason.
    std::string where =
        text::sanitize(dir ? dir->string() : "unknown (" + dir.error().message + ")");
    return "Data folder: " + where +
           "\n  ORVANE_DATA_DIR when set; else data/ beside the executable when that folder holds"
           "\n  data/ or is writable and no one else may write in data/; else"
           "\n  $XDG_DATA_HOME/orvane (default ~/.local/share/orvane)."
           "\n\nEnvironment:"
           "\n  ORVANE_DATA_DIR        the data folder"
           "\n  XDG_DATA_HOME          where the data folder goes when not beside the executable"
           "\n  ORVANE_DIRECTORY_URL   the directory's base URL instead of its round-robin name"
           "\n  NO_COLOR, COLORTERM    the colour tier of the interface\n";
}

}  // namespace

// Subcommands are tested first, so `--tag jazz play URL` plays and the filter has no effect on the
// mode.
Mode mode_of(const Cli& cli) {
    if (cli.command) return Mode::kPlay;
    if (cli.songs) return Mode::kSongs;
    if (cli.stations) return Mode::kStations;
    // These test presence, not value: `--bitrate-min 0` holds a zero but still counts as a filter
    // and leads to a search.
    bool any_filter = cli.name || cli.country || cli.tag || cli.bitrate_min;
    // --offline alone is enough for the one-shot search; with no name given, that lists the cache.
    if (!cli.offline && !any_filter) return Mode::kInteractive;
    return Mode::kSearch;
}

std::variant<Cli, int> parse_args(int argc, const char* const* argv) {
    CLI::App app{"An internet-radio player for the terminal.", "orvane"};
    std::string name, country, tag, bitrate, url;
    Cli cli;

    auto* name_opt = app.add_option("--name", name, "search stations whose name contains NAME")
                         ->type_name("<NAME>");
    auto* country_opt =
        app.add_option("--country", country, "only stations of this country code (DE)")
            ->type_name("<COUNTRY>");
    auto* tag_opt =
        app.add_option("--tag", tag, "only stations with this tag (jazz)")->type_name("<TAG>");
    auto* bitrate_opt =
        app.add_option("--bitrate-min", bitrate, "only stations of at least this many kbit/s")
            ->type_name("<BITRATE_MIN>")
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    // CLI11 takes an empty string as acceptance and any other text as the error
                    // message.
                    return parse_u32(value) ? ""
                                            : "invalid value '" + value +
                                                  "': expected an unsigned 32-bit number";
                },
                "", "u32"));
    app.add_flag("--offline", cli.offline, "search local cache only");
    app.add_flag("--no-emoji", cli.no_emoji, "use [FR] codes instead of emoji flags");
    app.set_version_flag("--version", "orvane " + std::string(kVersion),
                         "print the version and exit");
    app.footer(help_footer);

    auto* play = app.add_subcommand("play", "play one stream URL");
    play->add_option("url", url)->required()->type_name("<URL>");
    SongsCommand songs_cmd;
    std::string since, search;
    auto* songs = app.add_subcommand("songs", "print the songs heard, newest first");
    auto* since_opt =
        songs->add_option("--since", since, "only songs heard from this local date (2024-05-01)")
            ->type_name("<DATE>")
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    // Only the check happens here; the text itself is kept in the Cli and parsed
                    // again when the songs mode runs.
                    return catalog::parse_local_time(value)
                               ? ""
                               : "invalid date '" + text::sanitize(value) +
                                     "': expected YYYY-MM-DD, optionally with HH:MM[:SS]";
                },
                "", "date"));
    auto* search_opt =
        songs->add_option("--search", search, "only songs whose title or station contains TEXT")
            ->type_name("<TEXT>");
    songs->add_flag("--liked", songs_cmd.liked, "only the songs liked");
    songs->add_flag("--json", songs_cmd.json, "one JSON object per line");
    // The options registered here write into storage that the returned function keeps alive, so
    // station_command must exist until parsing is over.
    auto station_command = add_station_subcommands(app);
    // With at most one subcommand allowed, no more than one of command, songs and stations ends up
    // set.
    app.require_subcommand(0, 1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with the Success code; that code
        // is what separates them from usage errors.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, std::cout, std::cerr);
            return 0;
        }
        // The call is made for the message it prints; CLI11's own exit code is dropped in favour
        // of a uniform 2.
        app.exit(e, std::cout, std::cerr);
        return 2;
    }

    if (play->parsed()) cli.command = PlayCommand{url};
    if (songs->parsed()) {
        // count() tells whether the option was on the line, which the string alone cannot show.
        if (since_opt->count() > 0) songs_cmd.since = since;
        if (search_opt->count() > 0) songs_cmd.search = search;
        cli.songs = songs_cmd;
    }
    cli.stations = station_command();
    if (name_opt->count() > 0) cli.name = name;
    if (country_opt->count() > 0) cli.country = country;
    if (tag_opt->count() > 0) cli.tag = tag;
    // The validator has already accepted this text, so the second parse yields a number whenever
    // the option was given.
    if (bitrate_opt->count() > 0) cli.bitrate_min = parse_u32(bitrate);
    return cli;
}

}  // namespace orvane::cli
