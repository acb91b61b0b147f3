/*
 * Runs the program from arguments to exit status: parse_args either settles the status itself or
 * yields a Cli, whose mode selects one run function. A failure from that function becomes a report
 * on standard error and status 1.
 */
#include "app/cli/cli.hpp"

#include <cstdio>

#include "app/cli/args.hpp"
#include "app/cli/play_mode.hpp"
#include "app/cli/report.hpp"
#include "app/cli/search_mode.hpp"
#include "app/cli/songs_mode.hpp"
#include "app/cli/station_commands.hpp"
#include "app/interactive/run.hpp"

namespace orvane::cli {

namespace {

Result<void> dispatch(const Cli& cli) {
    // mode_of names a subcommand's mode only when its optional is set, which the dereferences
    // below rely on.
    switch (mode_of(cli)) {
        case Mode::kPlay: return run_play_mode(cli.command->url);
        case Mode::kInteractive: return tui::run(cli.no_emoji);
        case Mode::kSongs: return run_songs_mode(*cli.songs);
        case Mode::kStations: return run_station_command(*cli.stations);
        case Mode::kSearch: break;
    }
    return run_search_mode(cli);
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parse_args(argc, argv);
    if (auto* status = std::get_if<int>(&parsed)) return *status;
    auto result = dispatch(std::get<Cli>(parsed));
    std::fflush(stdout);
    if (!result) {
        std::string report = error_report(result.error());
        std::fwrite(report.data(), 1, report.size(), stderr);
        return 1;
    }
    return 0;
}

}  // namespace orvane::cli
