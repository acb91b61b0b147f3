/*
 * Carries out the interface's catalog and directory requests on a thread of its own and answers
 * with messages. run() takes one request at a time from the queue and Visitor passes it to its
 * handler, so the catalog and WorkerState are used by one request at a time and no handler takes a
 * lock. A search asks the directory first, stores the answer in the cache, reads the rows back
 * from there and filters them before sending. Shutdown or the end of the queue leaves the loop,
 * after which the last song is closed and the lists are saved.
 */
#include "app/tui/worker.hpp"

#include <ctime>
#include <utility>

#include "app/log/logger.hpp"
#include "core/catalog/api.hpp"
#include "core/catalog/own_station.hpp"
#include "core/catalog/station.hpp"
#include "core/paths/paths.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::worker {

namespace {

using catalog::Catalog;
using catalog::SearchQuery;
using catalog::Station;
using model::BrowseFilters;
using model::StationRow;
using model::StatusFilter;

// Each list of facet values the sidebar shows.
constexpr uint32_t kFacetLimit = 10;

void log_line(std::string_view prefix, std::string_view detail, std::string_view suffix = {}) {
    std::string line;
    line.reserve(prefix.size() + detail.size() + suffix.size());
    line.append(prefix).append(detail).append(suffix);
    logger::log(line);
}

// The stations of one id list, in list order; ids the cache does not know
// are skipped.
std::vector<StationRow> list_rows(Catalog& catalog, const std::vector<std::string>& ids,
                                  bool all_favorite) {
    std::vector<StationRow> rows;
    rows.reserve(ids.size());
    for (const std::string& uuid : ids) {
        auto found = catalog.station_by_uuid(uuid);
        if (!found) {
            // A read error costs this one station; the rest of the list is still shown.
            logger::log("worker: station_by_uuid(" + uuid + ") failed: " + found.error().message);
            continue;
        }
        if (!found->has_value()) continue;
        // For the favorites list itself the answer is known, which spares a lookup per row.
        bool favorite = all_favorite || catalog.is_favorite(uuid);
        rows.push_back(model::station_to_row(**found, favorite, catalog.is_hidden(uuid)));
    }
    return rows;
}

// Rows of a cache search, or the error's text.
std::variant<std::vector<StationRow>, std::string> cache_rows(Catalog& catalog,
                                                              const SearchQuery& query) {
    // The error is handed back as text so that handle_search can keep rows or a failure in one
    // variant, whichever list was asked for.
    auto found = catalog.search_offline_filtered(query);
    if (!found) return found.error().message;
    std::vector<StationRow> rows;
    rows.reserve(found->size());
    for (const Station& s : *found)
        rows.push_back(model::station_to_row(s, catalog.is_favorite(s.stationuuid),
                                             catalog.is_hidden(s.stationuuid)));
    return rows;
}

// Asks the directory and stores the answer in the cache.
Result<void> fetch_online(WorkerState& state, Catalog& catalog, const SearchQuery& query) {
    // On an error this returns at once and the cache stays as it was. The caller gets no rows from
    // here: it reads them from the cache, so online and offline answers take the same path.
    ORVANE_TRY_ASSIGN(auto stations,
                      state.directory.search(query, catalog::RequestOptions{state.cancel}));
    return catalog.ingest(stations);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    // Lowering ASCII letters keeps the length, so texts of different length are told apart without
    // building the lowered copies.
    return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

bool any_equal_nocase(const std::vector<std::string>& wanted, std::string_view value) {
    for (const std::string& w : wanted)
        if (equals_ascii_nocase(w, value)) return true;
    // An empty list matches nothing, which is why row_passes calls this only when a filter is set.
    return false;
}

// Compares whole tags, not parts of them: a row tagged "Jazz, Rock" becomes the pieces "jazz" and
// "rock", so the wanted tag "rock" matches it, while a row tagged "rockabilly" does not. One
// wanted tag found is enough.
bool tags_match(const std::vector<std::string>& wanted, std::string_view row_tags) {
    std::vector<std::string> pieces;
    std::string lowered = text::to_lower(row_tags);
    size_t start = 0;
    // Runs once more when start equals the size, so the last piece is taken as well; a row without
    // tags gives a single empty piece.
    while (start <= lowered.size()) {
        size_t comma = lowered.find(',', start);
        if (comma == std::string::npos) comma = lowered.size();
        pieces.emplace_back(text::trim(std::string_view(lowered).substr(start, comma - start)));
        start = comma + 1;
    }
    for (const std::string& w : wanted) {
        std::string entry = text::to_lower(w);
        for (const std::string& piece : pieces)
            if (piece == entry) return true;
    }
    return false;
}

// The form checked the station; the worker gives a new one its id.
void save_own_station(Catalog& catalog, Station station, const MsgSender& messages) {
    // Remembered before the id is filled in, since afterwards a new station looks like an edited
    // one. It picks both the catalog call and the wording of the notice.
    const bool fresh = station.stationuuid.empty();
    if (fresh) station.stationuuid = catalog::new_station_id();
    auto saved = fresh ? catalog.add_own(station) : catalog.update_own(station);
    if (!saved) {
        messages.send(message::msg::Notice{"cannot save the station: " + saved.error().message});
        return;
    }
    // The station may bring a new country, codec or tag, so the sidebar's values are read again.
    handle_load_facets(catalog, messages);
    messages.send(message::msg::Notice{(fresh ? "added " : "saved ") + station.name});
}

// std::visit needs an overload for each request type, so a new type without one does not compile.
// The references point at what run() holds, so a Visitor must not outlive that call. Requests come
// in as non-const references, which lets an overload move data out of them.
struct Visitor {
    WorkerState& state;
    Catalog& catalog;
    const WorkerPaths& paths;
    const MsgSender& messages;
    std::stop_token cancel;

    // Asked once, before a request starts. A directory call already under way is given the token
    // itself through RequestOptions.
    bool cancelled() const { return cancel.stop_requested(); }

    // Each returns false when the worker is to stop.
    bool operator()(req::Search& r) {
        if (!cancelled()) handle_search(state, catalog, r.query, r.filters, messages);
        return true;
    }
    bool operator()(req::LoadFacets&) {
        if (!cancelled()) handle_load_facets(catalog, messages);
        return true;
    }
    // The SaveAll that follows these in every effect list does the saving.
    bool operator()(req::ToggleFavorite& r) {
        (void)catalog.toggle_favorite(r.uuid);
        return true;
    }
    bool operator()(req::ToggleBlacklist& r) {
        (void)catalog.toggle_blacklist(r.uuid);
        return true;
    }
    bool operator()(req::RecordHistory& r) {
        catalog.record_history(r.uuid);
        return true;
    }
    // A failure is saved at once: the process may well end before the next
    // SaveAll when streams keep failing.
    bool operator()(req::RecordFailure& r) {
        catalog.note_play_failure(r.uuid);
        if (auto saved = catalog.save_health(paths.health); !saved)
            logger::log("worker: failed to save health: " + saved.error().message);
        return true;
    }
    bool operator()(req::ResolveAndPlay& r) {
        if (!cancelled()) handle_resolve_and_play(catalog, r.uuid, messages);
        return true;
    }
    // Failures only go to the log: the directory's ranking is not the
    // listener's concern.
    bool operator()(req::ReportClick& r) {
        if (!reports_click(catalog, r.uuid)) return true;
        if (auto sent = state.directory.report_click(r.uuid, catalog::RequestOptions{cancel});
            !sent)
            log_line("worker: click report failed (", sent.error().message, ")");
        return true;
    }
    bool operator()(req::SaveAll&) {
        save_all(catalog, paths);
        return true;
    }
    // The only overload that returns false; requests queued behind a Shutdown are not run.
    bool operator()(req::Shutdown&) { return false; }
    bool operator()(req::SongHeard& r) {
        handle_song_heard(state, catalog, r);
        return true;
    }
    bool operator()(req::LoadSongs& r) {
        if (!cancelled()) handle_load_songs(catalog, r, messages);
        return true;
    }
    bool operator()(req::LikeSong&) {
        handle_like_song(state, catalog, messages);
        return true;
    }
    bool operator()(req::PlaySongStation& r) {
        if (!cancelled()) handle_play_song_station(catalog, r.heard, messages);
        return true;
    }
    bool operator()(req::SaveOwnStation& r) {
        save_own_station(catalog, std::move(r.station), messages);
        return true;
    }
    bool operator()(req::RemoveOwnStation& r) {
        // There are three outcomes: an error gives a notice, true saves the lists, reloads the
        // facets and then reports, and false, nothing removed, passes without a message.
        auto removed = catalog.remove_own(r.uuid);
        if (!removed) {
            messages.send(message::msg::Notice{"cannot delete: " + removed.error().message});
        } else if (*removed) {
            save_all(catalog, paths);
            handle_load_facets(catalog, messages);
            messages.send(message::msg::Notice{"deleted"});
        }
        return true;
    }
    bool operator()(req::Vote& r) {
        // The day is handed in, so handle_vote compares and records the same day even if midnight
        // passes during the directory call.
        if (!cancelled()) handle_vote(state, catalog, r.uuid, today(), messages);
        return true;
    }
    bool operator()(req::SaveLoudness& r) {
        handle_save_loudness(catalog, r);
        return true;
    }
};

}  // namespace

WorkerPaths WorkerPaths::in(const std::filesystem::path& data_dir) {
    // The values are matched to the fields by position and all have the same type, so a swapped
    // pair would compile and write one list over another's file.
    return WorkerPaths{data_dir / paths::kFavoritesFile, data_dir / paths::kHistoryFile,
                       data_dir / paths::kHealthFile, data_dir / paths::kBlacklistFile};
}

bool query_has_criterion(const SearchQuery& q) { return q.has_criterion(); }

// Different filters must all pass, while within one list a single match is enough. With the
// countries DE and AT and a minimum of 128, a DE row at 192 passes and one at 64 does not. An
// empty list or an unset minimum lets every row through.
bool row_passes(const StationRow& row, const BrowseFilters& f) {
    if (!f.countries.empty() && !any_equal_nocase(f.countries, row.country)) return false;
    if (!f.codecs.empty() && !any_equal_nocase(f.codecs, row.codec)) return false;
    if (!f.tags.empty() && !tags_match(f.tags, row.tags)) return false;
    // A row with bitrate 0 fails any minimum above 0.
    if (f.bitrate_min && row.bitrate < *f.bitrate_min) return false;
    return true;
}

std::vector<StationRow> filter_rows(std::vector<StationRow> rows, const BrowseFilters& filters) {
    // Removes in place and keeps the order of the rows that remain, so the order of the cache or
    // the id list survives.
    std::erase_if(rows, [&](const StationRow& r) { return !row_passes(r, filters); });
    return rows;
}

std::vector<StationRow> drop_unplayable(std::vector<StationRow> rows) {
    // These are the rows the station list would otherwise mark as dead or unstable.
    std::erase_if(
        rows, [](const StationRow& r) { return r.hidden || catalog::codec_is_unstable(r.codec); });
    return rows;
}

void handle_search(WorkerState& state, Catalog& catalog, const SearchQuery& query,
                   const BrowseFilters& filters, const MsgSender& messages) {
    // Starts out as an empty row list, the variant's first alternative.
    std::variant<std::vector<StationRow>, std::string> outcome;
    bool offline = false;
    switch (filters.status) {
        case StatusFilter::Favorites:
            // This list and the next two are read by id: the query's text plays no part in them,
            // and only the filters further down narrow the rows.
            outcome = list_rows(catalog, catalog.favorites().ids(), true);
            break;
        case StatusFilter::Recent:
            outcome = list_rows(catalog, catalog.history().ids(), false);
            break;
        case StatusFilter::Blocked:
            outcome = list_rows(catalog, catalog.blacklist().ids(), false);
            break;
        case StatusFilter::All:
            // A search without any criterion is answered from the cache alone.
            if (query_has_criterion(query)) {
                if (auto fetched = fetch_online(state, catalog, query); !fetched) {
                    log_line("worker: online search failed (", fetched.error().message,
                             "), falling back to offline");
                    // A failed directory call is not a failed search: the cache still answers
                    // below, and the flag tells the interface where the rows came from.
                    offline = true;
                }
            }
            outcome = cache_rows(catalog, query);
            // True only for an empty cache that was asked for everything, as on a first start: the
            // most played stations are then fetched so there is something to show.
            if (auto* rows = std::get_if<std::vector<StationRow>>(&outcome);
                rows && rows->empty() && !query_has_criterion(query) && !state.first_fetch_tried) {
                // Set before the attempt, so a failed one is not repeated by each later search
                // while this worker runs.
                state.first_fetch_tried = true;
                if (auto fetched = fetch_online(state, catalog, SearchQuery::most_played());
                    !fetched) {
                    log_line("worker: first fetch failed (", fetched.error().message, ")");
                    // The outcome is still the empty list, so the interface gets the offline flag
                    // and no rows, for which the station list says the directory cannot be
                    // reached.
                    offline = true;
                } else {
                    // The first read found nothing, so the rows have to be read again now that the
                    // cache is filled, and the sidebar's facets with them.
                    outcome = cache_rows(catalog, query);
                    handle_load_facets(catalog, messages);
                }
            }
            break;
    }

    // Sent with false as well, so a search that works clears an earlier offline mark. It goes out
    // ahead of the rows or the error.
    messages.send(message::msg::OfflineMode{offline});
    if (auto* error = std::get_if<std::string>(&outcome)) {
        messages.send(message::msg::SearchFailed{std::move(*error)});
        return;
    }
    // The filters are applied here for all four sources, since the lists read by id have not been
    // through a cache search.
    auto rows = filter_rows(std::get<std::vector<StationRow>>(std::move(outcome)), filters);
    if (filters.hide_unplayable) rows = drop_unplayable(std::move(rows));
    messages.send(message::msg::SearchResults{std::move(rows)});
}

void handle_load_facets(Catalog& catalog, const MsgSender& messages) {
    auto facets = catalog.facets(kFacetLimit);
    // On a failure no message goes out; the reason is only in the log.
    if (!facets) {
        logger::log("worker: facets load failed: " + facets.error().message);
        return;
    }
    messages.send(message::msg::FacetsLoaded{std::move(*facets)});
}

void handle_resolve_and_play(Catalog& catalog, const std::string& uuid, const MsgSender& messages) {
    auto found = catalog.station_by_uuid(uuid);
    if (!found) {
        logger::log("worker: resolve_and_play(" + uuid + ") failed: " + found.error().message);
        return;
    }
    // An unknown or hidden station is not started, which is why the row below can give false for
    // hidden.
    if (!found->has_value() || catalog.is_hidden(uuid)) return;
    messages.send(message::msg::PlayStation{
        model::station_to_row(**found, catalog.is_favorite(uuid), false)});
}

void save_all(const Catalog& catalog, const WorkerPaths& paths) {
    // The two saves do not depend on each other: if the lists cannot be written, the health file
    // is still tried.
    if (auto r = catalog.save_state(paths.favorites, paths.history, paths.blacklist); !r)
        logger::log("worker: failed to save favorites/history/blacklist: " + r.error().message);
    if (auto r = catalog.save_health(paths.health); !r)
        logger::log("worker: failed to save health: " + r.error().message);
}

void handle_song_heard(WorkerState& state, Catalog& catalog, const req::SongHeard& r) {
    catalog::SongLog log = catalog.song_log();
    // state.songs lives as long as the worker and carries the current song from one request to the
    // next; an empty r.heard, as run() passes at its end, says that no song follows.
    if (auto noted = state.songs.heard(log, r.heard, r.at); !noted)
        log_line("worker: song log not written (", noted.error().message, ")");
}

void handle_load_songs(Catalog& catalog, const req::LoadSongs& r, const MsgSender& messages) {
    catalog::SongQuery query{.search = r.query, .liked_only = r.liked_only, .limit = kSongViewRows};
    auto rows = catalog.song_log().list(query);
    if (!rows) {
        log_line("worker: song log not read (", rows.error().message, ")");
        // The request is answered even when reading fails, with an empty list instead of silence.
        rows = std::vector<catalog::Song>{};
    }
    // The query and the liked flag go back with the rows, so the receiver can tell which question
    // they answer.
    messages.send(message::msg::SongsLoaded{r.query, r.liked_only, std::move(*rows)});
}

void handle_like_song(WorkerState& state, Catalog& catalog, const MsgSender& messages) {
    catalog::SongLog log = catalog.song_log();
    auto mark = state.songs.like(log);
    if (!mark) {
        log_line("worker: like not written (", mark.error().message, ")");
        return;
    }
    // The outer value tells whether the log could be written, the inner one whether there was a
    // song to mark. Without one nothing is sent.
    if (*mark) messages.send(message::msg::SongLiked{std::move(**mark)});
}

void handle_play_song_station(Catalog& catalog, const catalog::HeardSong& heard,
                              const MsgSender& messages) {
    if (heard.station_uuid.empty()) {
        // A stream opened by its address: opened the same way again.
        if (!heard.station_url.empty())
            messages.send(message::msg::Remote{audio::media::cmd::OpenUri{heard.station_url}});
        // With neither a station id nor an address there is nothing to open.
        return;
    }
    auto found = catalog.station_by_uuid(heard.station_uuid);
    if (!found) {
        log_line("worker: station of a song not read (", found.error().message, ")");
        return;
    }
    if (!found->has_value()) return;
    const std::string& uuid = heard.station_uuid;
    // Unlike handle_resolve_and_play this does not refuse a hidden station; the row carries the
    // flag instead.
    messages.send(message::msg::PlayStation{
        model::station_to_row(**found, catalog.is_favorite(uuid), catalog.is_hidden(uuid))});
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Local time, so the day changes at the listener's midnight. The _r form fills our own struct
    // and not one shared between threads.
    localtime_r(&now, &local);
    // The date takes ten characters and the closing null, so it fits.
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &local);
    return out;
}

bool reports_click(Catalog& catalog, const std::string& uuid) {
    auto found = catalog.station_by_uuid(uuid);
    // False only for a station that was found and is the user's own. A read error or an unknown id
    // still counts as one to report.
    return !(found && found->has_value() && (*found)->own != 0);
}

void handle_vote(WorkerState& state, Catalog& catalog, const std::string& uuid,
                 const std::string& day, const MsgSender& messages) {
    // Returns nothing, so "return say(...)" below both tells the user and leaves the handler.
    auto say = [&](std::string text) { messages.send(message::msg::Notice{std::move(text)}); };
    auto found = catalog.station_by_uuid(uuid);
    if (!found || !found->has_value()) return say("vote: the station is not in the cache");
    const Station& station = **found;
    if (station.own != 0) return say("votes go to the directory: your own stations get none");
    auto last = catalog.cache().vote_day(uuid);
    if (!last) return say("vote: " + last.error().message);
    // Both are texts, so the match relies on the day always being written in the same form, as
    // today() does. The local checks come first and a second vote never reaches the directory.
    if (*last == day) return say("you voted for " + station.name + " today already");
    auto answer = state.directory.vote(uuid, catalog::RequestOptions{state.cancel});
    // Leaves before the vote is recorded, so after a failed call the user can try again the same
    // day.
    if (!answer) return say("vote failed: " + answer.error().message);
    // Remembered whatever the directory made of it: asking again the same
    // day would only be refused.
    if (auto noted = catalog.cache().record_vote(uuid, day); !noted)
        logger::log("worker: vote not remembered: " + noted.error().message);
    // An accepted vote reads "voted for NAME: message", a refused one "vote for NAME refused:
    // message".
    say(std::string(answer->ok ? "voted for " : "vote for ") + station.name +
        (answer->ok ? ": " : " refused: ") + answer->message);
}

void send_learned_loudness(Catalog& catalog, const MsgSender& messages) {
    auto learned = catalog.loudness().load();
    if (!learned)
        return log_line("worker: learned loudness not read (", learned.error().message, ")");
    // With nothing learned yet no message is sent.
    if (learned->empty()) return;
    message::msg::LoudnessLearned out;
    out.lufs.reserve(learned->size());
    // Only the loudness goes to the interface; the seconds stored beside it are left out.
    for (const auto& [uuid, l] : *learned) out.lufs.emplace(uuid, l.lufs);
    messages.send(std::move(out));
}

void handle_save_loudness(Catalog& catalog, const req::SaveLoudness& r) {
    // The store gets the time as whole seconds since the epoch.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    if (auto stored = catalog.loudness().store(r.uuid, {r.lufs, r.seconds}, now.count()); !stored)
        log_line("worker: loudness not stored (", stored.error().message, ")");
}

void run(Receiver<WorkerReq> requests, MsgSender messages, Catalog catalog, WorkerPaths paths,
         std::stop_token cancel) {
    WorkerState state{catalog::Directory::from_environment()};
    // Directory calls made through the state are cancelled by the same token the Visitor checks.
    state.cancel = cancel;
    // Done once per start, before the first request; a failure is logged and the worker goes on.
    if (auto pruned = catalog.song_log().prune(catalog::song_log::Clock::now()); !pruned)
        log_line("worker: song log not pruned (", pruned.error().message, ")");
    send_learned_loudness(catalog, messages);
    Visitor visit{state, catalog, paths, messages, cancel};
    // Waits for the next request. An empty result ends the loop just as Shutdown does, and both
    // ways lead to the saving below.
    while (auto request = requests.recv()) {
        if (!std::visit(visit, *request)) break;
    }
    // The song heard at the end played until now.
    handle_song_heard(state, catalog,
                      req::SongHeard{std::nullopt, catalog::song_log::Clock::now()});
    save_all(catalog, paths);
}

Result<WorkerThread> WorkerThread::spawn(Receiver<WorkerReq> requests, MsgSender messages,
                                         Catalog catalog, WorkerPaths paths) {
    WorkerThread w;
    // Runs every request queued, the Shutdown included, whatever the stop
    // token says (it only cancels the requests that read): the lists are
    // saved on the way out.
    auto body = [requests = std::move(requests), messages = std::move(messages),
                 catalog = std::move(catalog),
                 paths = std::move(paths)](std::stop_token cancel) mutable {
        // The body runs once, so what it captured can be moved on into run(); that is why the
        // lambda is mutable.
        run(std::move(requests), std::move(messages), std::move(catalog), std::move(paths),
            std::move(cancel));
    };
    // If the thread cannot be started, the error is returned here and no WorkerThread is handed
    // out.
    ORVANE_TRY_ASSIGN(w.thread_, Thread::start("ov-worker", std::move(body)));
    return w;
}

// run() comes to its end after a Shutdown or once the queue gives nothing more, so one of these
// has to happen for the thread to finish.
Result<void> WorkerThread::join() { return thread_.join(); }

}  // namespace orvane::tui::worker
