#pragma once
// `orvane songs`: the song log on standard output.

#include "app/cli/args.hpp"
#include "core/util/result.hpp"

namespace orvane::cli {

// Prints the songs the options select, newest first: one line each (local
// time, station, title), or one JSON object per line.
Result<void> run_songs_mode(const SongsCommand& command);

}  // namespace orvane::cli
