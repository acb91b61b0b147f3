#pragma once
// The parsed command line.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/cli/station_commands.hpp"

namespace orvane::cli {

struct PlayCommand {
    std::string url;
};

// `orvane songs`: the song log, filtered.
struct SongsCommand {
    std::optional<std::string> since;  // a date as parse_local_time reads it
    std::optional<std::string> search;
    bool liked = false;
    bool json = false;
};

struct Cli {
    std::optional<PlayCommand> command;
    std::optional<SongsCommand> songs;
    std::optional<StationCommand> stations;  // add, remove, import, export
    std::optional<std::string> name;
    std::optional<std::string> country;
    std::optional<std::string> tag;
    std::optional<uint32_t> bitrate_min;
    bool offline = false;
    bool no_emoji = false;
};

// The mode a command line runs: play or songs when that subcommand is
// given, else the interactive interface when no search option is given
// (--no-emoji alone still starts it), else the one-shot search.
// A station command runs on its own.
enum class Mode { kPlay, kInteractive, kSearch, kSongs, kStations };
Mode mode_of(const Cli& cli);

// The parsed line, or the exit status when the parser has already answered:
// 0 after printing the help or the version, 2 after reporting a usage error.
std::variant<Cli, int> parse_args(int argc, const char* const* argv);

}  // namespace orvane::cli
