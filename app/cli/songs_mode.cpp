#include "app/cli/songs_mode.hpp"

#include <string>

#include "app/cli/report.hpp"
#include "core/catalog/cache.hpp"
#include "core/paths/paths.hpp"

namespace orvane::cli {

Result<void> run_songs_mode(const SongsCommand& command) {
    catalog::SongQuery query;
    if (command.since) {
        query.since = catalog::parse_local_time(*command.since);
        // The parser checked it already; a day that stopped existing since
        // (the zone changed) is still an error, not everything.
        if (!query.since) return Error("invalid date: " + *command.since);
    }
    query.search = command.search.value_or("");
    query.liked_only = command.liked;

    ORVANE_TRY_ASSIGN(std::filesystem::path dir, paths::ensure_data_dir());
    ORVANE_TRY_ASSIGN(catalog::Cache cache, catalog::Cache::open(dir / paths::kStationsDb));
    // Printed once the whole listing has been read, so a read that fails
    // part-way prints just the error.
    std::string out;
    ORVANE_TRY(cache.song_log().each(query, [&](const catalog::Song& song) {
        out += command.json ? song_json_line(song) : song_line(song);
    }));
    return print_stdout(out);
}

}  // namespace orvane::cli
