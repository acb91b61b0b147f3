#pragma once
// The facade over the station cache, the three id lists and the health
// record, with the rules that join them (hiding, the offline text search).
// One owner thread at a time; move it, never share it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/cache.hpp"
#include "core/catalog/facets.hpp"
#include "core/catalog/favorites.hpp"
#include "core/catalog/filter.hpp"
#include "core/catalog/health.hpp"
#include "core/catalog/station.hpp"
#include "core/catalog/station_import.hpp"
#include "core/catalog/station_list_io.hpp"
#include "core/util/result.hpp"

namespace orvane::catalog {

// A station with this many recorded failures is hidden.
inline constexpr uint32_t kHiddenFailures = 3;

// The FTS5 phrase of an offline text search: "*" removed, '"' doubled, the
// whole text in double quotes.
std::string offline_phrase(std::string_view text);

class Catalog {
public:
    // Favorites, history and blacklist start empty.
    Catalog(Cache cache, Health health);
    // As the constructor, with the three lists loaded from their files
    // (each falls back to an empty list).
    static Catalog load(Cache cache, Health health, const std::filesystem::path& favorites_path,
                        const std::filesystem::path& history_path,
                        const std::filesystem::path& blacklist_path);

    Result<void> ingest(const std::vector<Station>& stations);
    // Whole cache (blank text) or the text as one phrase of whole words, by
    // name, without stations that failed kHiddenFailures times or more.
    Result<std::vector<Station>> search_offline(const std::string& text);
    // search_offline one station at a time, for listings too long to hold.
    Result<void> each_offline(const std::string& text, const StationVisitor& visit);
    // The cache's filtered search; no hiding applied.
    Result<std::vector<Station>> search_offline_filtered(const SearchQuery& query);
    Result<std::optional<Station>> station_by_uuid(const std::string& uuid);
    Result<Facets> facets(uint32_t limit);
    SongLog song_log() { return cache_.song_log(); }
    StationLoudness loudness() { return cache_.loudness(); }

    // Hidden: kHiddenFailures or more failures, or blacklisted.
    bool is_hidden(const std::string& uuid) const;
    bool is_favorite(const std::string& uuid) const;

    bool toggle_favorite(const std::string& uuid);
    bool toggle_blacklist(const std::string& uuid);
    void record_history(const std::string& uuid);
    void note_play_failure(const std::string& uuid);

    // The user's own stations (see Cache::add_own). Removing one also drops
    // it from the favorites and the blacklist (the caller saves them); false
    // when no own station has that id.
    Result<void> add_own(const Station& station);
    Result<void> update_own(const Station& station);
    Result<bool> remove_own(const std::string& uuid);
    // Stores the plan's new stations and adds its favorites: the favorites
    // file is written inside the cache's transaction, so both change or
    // neither does.
    Result<void> apply_import(const ImportPlan& plan, const std::filesystem::path& favorites_path);
    // The favorites as list entries (url_resolved, else url), in order;
    // ids the cache does not know are left out.
    Result<std::vector<ListEntry>> favorite_entries();
    // The cache itself, for what needs no rule of the catalog.
    Cache& cache() { return cache_; }

    // Favorites, then history, then blacklist; stops at the first failure.
    Result<void> save_state(const std::filesystem::path& favorites_path,
                            const std::filesystem::path& history_path,
                            const std::filesystem::path& blacklist_path) const;
    Result<void> save_health(const std::filesystem::path& path) const;

    // The files that were there but did not load (favorites, history,
    // blacklist, health), in that order.
    std::vector<LoadFailure> load_failures() const;

    const Favorites& favorites() const { return favorites_; }
    const History& history() const { return history_; }
    const Favorites& blacklist() const { return blacklist_; }
    const Health& health() const { return health_; }

private:
    Favorites favorites_;
    History history_;
    Favorites blacklist_;
    Cache cache_;
    Health health_;
};

}  // namespace orvane::catalog
