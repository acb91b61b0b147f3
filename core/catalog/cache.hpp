#pragma once
// The local SQLite station cache: every station a directory search returned,
// a full-text index on names and tags, the exclusion rule and the facets.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/catalog/facets.hpp"
#include "core/catalog/filter.hpp"
#include "core/catalog/song_log.hpp"
#include "core/catalog/station.hpp"
#include "core/catalog/station_loudness.hpp"
#include "core/util/result.hpp"

struct sqlite3;

namespace orvane::catalog {

// Country codes and keywords whose stations are never kept.
inline constexpr const char* kExcludedCountries[] = {"RU", "BY"};
inline constexpr const char* kExcludedKeywords[] = {
    "russia", "russian", "moscow", "moskva",  "kremlin", "putin", "россия",
    "русск",  "москв",   "kreml",  "беларус", "belarus", "минск", "minsk"};

// True when upsert skips the station: country code "ru"/"by" in any ASCII
// case, or a keyword inside the fully lower-cased "name tags" text.
bool is_excluded(const Station& station);

// The rule of purge_excluded for a stored row, as its SQL statements apply
// it: country code exactly "RU" or "BY", or a keyword in the name or tags
// with ASCII letters folded (LOWER and LIKE fold nothing else).
bool stored_row_is_excluded(std::string_view countrycode, std::string_view name,
                            std::string_view tags);

// The full-text query of a name filter: every letter/digit word of the
// trimmed text, lower-cased, as a quoted prefix term ("jazz"* "fm"*); empty
// when the text has no word.
std::string name_prefix_query(std::string_view name);

// Called once per row of a listing. The Station is reused for the next row:
// copy what must outlive the call.
using StationVisitor = std::function<void(const Station&)>;

class Cache {
public:
    // How long a statement waits for a lock another connection (another
    // orvane process) holds before it fails with "database is locked".
    static constexpr std::chrono::milliseconds kBusyTimeout{5000};

    // Opens or creates the database, creates the tables, then purges
    // excluded stations. One thread at a time uses a Cache. Errors name
    // the file.
    static Result<Cache> open(const std::filesystem::path& path,
                              std::chrono::milliseconds busy_timeout = kBusyTimeout);

    Cache(Cache&&) noexcept = default;
    Cache& operator=(Cache&&) noexcept = default;
    ~Cache() = default;

    // Removes stored stations of the excluded countries and keywords (SQL
    // LOWER/LIKE: ASCII case folding only) and their index rows. Triggers
    // flag excluded rows as anyone writes them, so the common case (nothing
    // flagged) reads two values and writes nothing; a file from before the
    // triggers is read whole once.
    Result<void> purge_excluded();
    // Stores a batch in one transaction: all of it or none of it.
    Result<void> upsert(const std::vector<Station>& stations);

    Result<std::vector<Station>> search(const SearchQuery& query);
    // Stations whose name or tags match the FTS5 query `fts_query`, by name.
    Result<std::vector<Station>> search_name(const std::string& fts_query);
    Result<std::vector<Station>> list_all();
    // search_name and list_all without holding every row at once.
    Result<void> each_by_name(const std::string& fts_query, const StationVisitor& visit);
    Result<void> each_station(const StationVisitor& visit);
    Result<std::optional<Station>> get_by_uuid(const std::string& uuid);
    Result<Facets> facets(uint32_t limit);
    // One facet list of the plain column "countrycode" or "codec".
    Result<FacetList> facet_column(std::string_view column, uint32_t limit);
    // The songs heard, in this file's songs table; valid while the cache lives.
    SongLog song_log();
    // The stations' learned loudness; valid while the cache lives.
    StationLoudness loudness();

    // The user's own stations (own = 1): stored beside the directory's,
    // untouched by upsert and by the exclusion rule.
    // Stores new own stations (fresh ids) in one transaction, marked own;
    // `before_commit` (when given) runs last inside it, and an error of it
    // or of any row leaves the cache as it was.
    Result<void> add_own(const std::vector<Station>& stations,
                         const std::function<Result<void>()>& before_commit = {});
    // Replaces the own station of the same id; an error when there is none.
    Result<void> update_own(const Station& station);
    // Removes an own station; false when no own station has that id.
    Result<bool> remove_own(const std::string& uuid);
    // The ids of the stations under each url and url_resolved, by name.
    Result<std::unordered_map<std::string, std::vector<std::string>>> url_index();

    // The day ("YYYY-MM-DD") a vote for the station was last sent, if any.
    Result<std::optional<std::string>> vote_day(const std::string& uuid);
    // Notes a vote sent on `day`; votes of earlier days are forgotten.
    Result<void> record_vote(const std::string& uuid, const std::string& day);

    struct CloseDb {
        void operator()(sqlite3* db) const;
    };
    using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

private:
    explicit Cache(DbHandle db) : db_(std::move(db)) {}

    DbHandle db_;
};

}  // namespace orvane::catalog
