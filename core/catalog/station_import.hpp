#pragma once
// What importing a station list does, decided before anything is written: an
// address the cache knows makes that station a favorite, an unknown one
// becomes an own station and a favorite, and the rest is skipped with the
// reason.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/catalog/favorites.hpp"
#include "core/catalog/station.hpp"
#include "core/catalog/station_list_io.hpp"
#include "core/util/result.hpp"

namespace orvane::catalog {

// The ids of the cached stations under each url and url_resolved.
using UrlIndex = std::unordered_map<std::string, std::vector<std::string>>;

struct ImportOutcome {
    enum class Kind { Added, Matched, Skipped };
    Kind kind = Kind::Skipped;
    size_t line = 0;
    std::string name;    // as the station is stored (Added), else as the file gives it
    std::string url;     // as the file gives it
    std::string uuid;    // the station, unless Skipped
    std::string reason;  // why it was skipped, or a remark ("already a favorite")
};

struct ImportPlan {
    std::vector<Station> new_stations;       // own stations to store
    std::vector<std::string> new_favorites;  // ids to add to the favorites, in file order
    std::vector<ImportOutcome> outcomes;     // one per entry, in file order
};

// Decides each entry: an address that is not http(s) or repeats an earlier
// entry is skipped; one under a cached station's url or url_resolved is
// matched (to the station that is a favorite, if any of them is); any other
// becomes a new own station named by the entry (or by its address when it
// has no name; names are cut to the own-station limit) with the id
// `new_id()` gives. An entry that cannot make a valid own station fails the
// whole plan, naming its line.
Result<ImportPlan> plan_import(const std::vector<ListEntry>& entries, const UrlIndex& known,
                               const Favorites& favorites,
                               const std::function<std::string()>& new_id);

}  // namespace orvane::catalog
