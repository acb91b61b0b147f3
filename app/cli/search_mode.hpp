#pragma once
// The one-shot station search of the command line.

#include "app/cli/args.hpp"
#include "core/util/result.hpp"

namespace orvane::cli {

// Online: asks the directory, stores the answer in the cache, prints every
// station and the summary. Offline: prints the cache's name search (or the
// whole cache), without hidden stations.
Result<void> run_search_mode(const Cli& cli);

}  // namespace orvane::cli
