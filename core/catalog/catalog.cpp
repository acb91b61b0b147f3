/*
 * Most calls here pass straight to the cache or to one in-memory list; the logic of its own lies
 * in the offline search, the removal of own stations and the import. Changes to the lists and the
 * health record stay in memory until save_state or save_health writes them, except that
 * apply_import writes the favorites file itself. Cache errors travel back to the caller through
 * the Result values.
 */
#include "core/catalog/catalog.hpp"

#include "core/text/text.hpp"

namespace orvane::catalog {

// Inside the quotes FTS5 reads words such as AND or NEAR as plain text, not as operators. For
// example, say "hi"* becomes "say ""hi""".
std::string offline_phrase(std::string_view text) {
    std::string phrase = "\"";
    for (char c : text) {
        if (c == '*') continue;
        if (c == '"') phrase.push_back('"');
        phrase.push_back(c);
    }
    phrase.push_back('"');
    return phrase;
}

Catalog::Catalog(Cache cache, Health health)
    : cache_(std::move(cache)), health_(std::move(health)) {}

Catalog Catalog::load(Cache cache, Health health, const std::filesystem::path& favorites_path,
                      const std::filesystem::path& history_path,
                      const std::filesystem::path& blacklist_path) {
    Catalog c(std::move(cache), std::move(health));
    c.favorites_ = Favorites::load(favorites_path);
    c.history_ = History::load(history_path);
    c.blacklist_ = Favorites::load(blacklist_path);
    return c;
}

Result<void> Catalog::ingest(const std::vector<Station>& stations) {
    return cache_.upsert(stations);
}

Result<std::vector<Station>> Catalog::search_offline(const std::string& text) {
    std::vector<Station> found;
    // The visitor has to copy: the cache reuses the Station for the next row. On an error the rows
    // gathered so far are dropped.
    ORVANE_TRY(each_offline(text, [&](const Station& s) { found.push_back(s); }));
    return found;
}

Result<void> Catalog::each_offline(const std::string& text, const StationVisitor& visit) {
    // Only the failure count filters here, so 2 failures still show a station and 3 drop it. A
    // blacklisted station is passed on, unlike in is_hidden.
    auto shown = [&](const Station& s) {
        if (health_.failures(s.stationuuid) < kHiddenFailures) visit(s);
    };
    // Trimming only decides whether the text is blank; the phrase is built from the text as given.
    if (text::trim(text).empty()) return cache_.each_station(shown);
    return cache_.each_by_name(offline_phrase(text), shown);
}

Result<std::vector<Station>> Catalog::search_offline_filtered(const SearchQuery& query) {
    return cache_.search(query);
}

Result<std::optional<Station>> Catalog::station_by_uuid(const std::string& uuid) {
    return cache_.get_by_uuid(uuid);
}

Result<Facets> Catalog::facets(uint32_t limit) { return cache_.facets(limit); }

bool Catalog::is_hidden(const std::string& uuid) const {
    return health_.failures(uuid) >= kHiddenFailures || blacklist_.contains(uuid);
}

bool Catalog::is_favorite(const std::string& uuid) const { return favorites_.contains(uuid); }

bool Catalog::toggle_favorite(const std::string& uuid) { return favorites_.toggle(uuid); }
bool Catalog::toggle_blacklist(const std::string& uuid) { return blacklist_.toggle(uuid); }
void Catalog::record_history(const std::string& uuid) { history_.record(uuid); }
void Catalog::note_play_failure(const std::string& uuid) { health_.record_failure(uuid); }

Result<void> Catalog::add_own(const Station& station) { return cache_.add_own({station}); }

Result<void> Catalog::update_own(const Station& station) { return cache_.update_own(station); }

Result<bool> Catalog::remove_own(const std::string& uuid) {
    ORVANE_TRY_ASSIGN(bool removed, cache_.remove_own(uuid));
    if (removed) {
        // The check matters because toggle would add an id that is not in the list.
        if (favorites_.contains(uuid)) favorites_.toggle(uuid);
        if (blacklist_.contains(uuid)) blacklist_.toggle(uuid);
    }
    return removed;
}

Result<void> Catalog::apply_import(const ImportPlan& plan,
                                   const std::filesystem::path& favorites_path) {
    // Works on a copy, so favorites_ still holds the old list if the import fails.
    Favorites next = favorites_;
    // The check also covers an id listed twice in the plan: a second toggle would take it out
    // again.
    for (const std::string& id : plan.new_favorites)
        if (!next.contains(id)) next.toggle(id);
    // Tells a failure before the file was written, which needs no restoring, from one after it.
    bool saved = false;
    // The cache runs the callback last in its transaction, so a failed save also undoes the new
    // stations.
    auto stored = cache_.add_own(plan.new_stations, [&]() -> Result<void> {
        ORVANE_TRY(next.save(favorites_path));
        saved = true;
        return {};
    });
    if (!stored) {
        // The commit failed after the file was written: put the old list back.
        if (saved) (void)favorites_.save(favorites_path);
        return stored.error();
    }
    // Memory changes only once both the file and the database hold the import.
    favorites_ = std::move(next);
    return {};
}

Result<std::vector<ListEntry>> Catalog::favorite_entries() {
    std::vector<ListEntry> out;
    for (const std::string& id : favorites_.ids()) {
        ORVANE_TRY_ASSIGN(std::optional<Station> s, cache_.get_by_uuid(id));
        if (!s) continue;
        out.push_back({s->name, s->url_resolved.empty() ? s->url : s->url_resolved, 0});
    }
    return out;
}

Result<void> Catalog::save_state(const std::filesystem::path& favorites_path,
                                 const std::filesystem::path& history_path,
                                 const std::filesystem::path& blacklist_path) const {
    // Nothing is rolled back across the files: if the history fails to save, the favorites file is
    // already replaced and the blacklist file is untouched.
    ORVANE_TRY(favorites_.save(favorites_path));
    ORVANE_TRY(history_.save(history_path));
    return blacklist_.save(blacklist_path);
}

std::vector<LoadFailure> Catalog::load_failures() const {
    std::vector<LoadFailure> out;
    // The loop holds pointers, so the first * reaches the optional failure to test it and the
    // second reads its value.
    for (const auto* failure : {&favorites_.load_failure(), &history_.load_failure(),
                                &blacklist_.load_failure(), &health_.load_failure()})
        if (*failure) out.push_back(**failure);
    return out;
}

Result<void> Catalog::save_health(const std::filesystem::path& path) const {
    return health_.save(path);
}

}  // namespace orvane::catalog
