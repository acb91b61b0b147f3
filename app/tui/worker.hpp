#pragma once
// The background worker of the interactive mode: the one thread that touches
// the network and the disk. It owns the Catalog (station cache, id lists,
// health record) for the whole run, takes requests in arrival order from the
// interface thread and answers with messages, so the interface never waits.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "app/tui/message.hpp"
#include "app/tui/model.hpp"
#include "core/catalog/api.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/filter.hpp"
#include "core/util/channel.hpp"
#include "core/util/result.hpp"
#include "core/util/thread.hpp"

namespace orvane::tui::worker {

namespace req {
struct Search {
    model::BrowseFilters filters;
    catalog::SearchQuery query;
};
struct LoadFacets {};
struct ToggleFavorite {
    std::string uuid;
};
struct ToggleBlacklist {
    std::string uuid;
};
struct RecordHistory {
    std::string uuid;
};
struct RecordFailure {
    std::string uuid;
};
struct ResolveAndPlay {
    std::string uuid;
};
// A station of the catalog started playing: tell the directory.
struct ReportClick {
    std::string uuid;
};
struct SaveAll {};
struct Shutdown {};
// The song heard changed at `at` (nothing: no title is heard now).
struct SongHeard {
    std::optional<catalog::HeardSong> heard;
    catalog::song_log::Time at;
};
struct LoadSongs {
    std::string query;
    bool liked_only = false;
};
struct LikeSong {};
struct PlaySongStation {
    catalog::HeardSong heard;
};
// A station of the user's own, new (empty id) or changed.
struct SaveOwnStation {
    catalog::Station station;
};
struct RemoveOwnStation {
    std::string uuid;
};
// A vote for a directory station, sent at most once a day.
struct Vote {
    std::string uuid;
};
// A station's loudness as measured while it played.
struct SaveLoudness {
    std::string uuid;
    float lufs = 0.0f;
    float seconds = 0.0f;
};
}  // namespace req

using WorkerReq =
    std::variant<req::Search, req::LoadFacets, req::ToggleFavorite, req::ToggleBlacklist,
                 req::RecordHistory, req::RecordFailure, req::ResolveAndPlay, req::ReportClick,
                 req::SaveAll, req::Shutdown, req::SongHeard, req::LoadSongs, req::LikeSong,
                 req::PlaySongStation, req::SaveOwnStation, req::RemoveOwnStation, req::Vote,
                 req::SaveLoudness>;

// The files the worker saves to (all in the data directory).
struct WorkerPaths {
    std::filesystem::path favorites;
    std::filesystem::path history;
    std::filesystem::path health;
    std::filesystem::path blacklist;

    // The standard file names inside `data_dir`.
    static WorkerPaths in(const std::filesystem::path& data_dir);
};

using MsgSender = Sender<message::Msg>;

// The thread body: handles requests until Shutdown or until every request
// sender is gone, then saves everything once more. Once a stop is asked for
// on `cancel`, a directory request in flight stops and the requests
// that only read (Search, LoadFacets, ResolveAndPlay) are skipped; the list
// changes and the saves still happen.
void run(Receiver<WorkerReq> requests, MsgSender messages, catalog::Catalog catalog,
         WorkerPaths paths, std::stop_token cancel = {});

// The worker thread and what it left behind when it ended abnormally.
class WorkerThread {
public:
    // Starts `run` on a new thread ("ov-worker"); an error when the system
    // refuses the thread.
    static Result<WorkerThread> spawn(Receiver<WorkerReq> requests, MsgSender messages,
                                      catalog::Catalog catalog, WorkerPaths paths);

    WorkerThread(WorkerThread&&) noexcept = default;
    WorkerThread& operator=(WorkerThread&&) noexcept = default;
    // Joins the thread if nobody did.
    ~WorkerThread() = default;

    // Stops a directory request in flight and skips the reading requests
    // still queued, so that a Shutdown behind them is reached at once. Any
    // thread that holds the handle.
    void cancel_requests() { thread_.request_stop(); }

    // Waits for the thread to end: an error naming the exception that ended
    // it, or success.
    Result<void> join();

private:
    WorkerThread() = default;
    Thread thread_;  // its stop token is the requests' cancel
};

// What the worker keeps between requests.
struct WorkerState {
    // The directory's servers, the one that answered last in use.
    catalog::Directory directory;
    // Whether the most-played stations were already fetched for an empty
    // cache (once a run, so an offline start does not ask on every search).
    bool first_fetch_tried = false;
    // Raised when the interface quits: requests in flight give up.
    std::stop_token cancel;
    // The song heard, for the song log.
    catalog::SongRecorder songs;
};

// A search; on a cache that lists nothing for a search without criteria,
// first the directory's most-played stations are fetched, stored and the
// facets sent again.
void handle_search(WorkerState& state, catalog::Catalog& catalog, const catalog::SearchQuery& query,
                   const model::BrowseFilters& filters, const MsgSender& messages);
void handle_load_facets(catalog::Catalog& catalog, const MsgSender& messages);
// Sends the loudness learned on earlier runs (LoudnessLearned); a failure
// goes to the log file and leaves leveling to learn afresh.
void send_learned_loudness(catalog::Catalog& catalog, const MsgSender& messages);
void handle_save_loudness(catalog::Catalog& catalog, const req::SaveLoudness& r);
void handle_resolve_and_play(catalog::Catalog& catalog, const std::string& uuid,
                             const MsgSender& messages);
void save_all(const catalog::Catalog& catalog, const WorkerPaths& paths);

// The song view holds at most this many rows of a listing, the newest.
inline constexpr size_t kSongViewRows = 1000;

// The song log's requests. A failure goes to the log file: the song log is
// no reason to stop the music.
void handle_song_heard(WorkerState& state, catalog::Catalog& catalog, const req::SongHeard& r);
void handle_load_songs(catalog::Catalog& catalog, const req::LoadSongs& r,
                       const MsgSender& messages);
void handle_like_song(WorkerState& state, catalog::Catalog& catalog, const MsgSender& messages);
// Plays the cached station of the song, or the stream it was heard on when
// it came without a station id.
void handle_play_song_station(catalog::Catalog& catalog, const catalog::HeardSong& heard,
                              const MsgSender& messages);
// Today in local time, "YYYY-MM-DD": the day a vote is remembered for.
std::string today();
// A vote for a directory station unless one was sent on `day` already; the
// answer (or why none was sent) comes back as a Notice.
void handle_vote(WorkerState& state, catalog::Catalog& catalog, const std::string& uuid,
                 const std::string& day, const MsgSender& messages);
// Whether the click of a start goes to the directory: never for an own
// station.
bool reports_click(catalog::Catalog& catalog, const std::string& uuid);

// True when the query asks for anything: a name with a non-space character,
// a non-empty country code, language, tag or codec, or a minimum bitrate.
bool query_has_criterion(const catalog::SearchQuery& query);

// The second filter on result rows: every selected country, codec and tag
// (not only the first, which went into the query) and the minimum bitrate.
bool row_passes(const model::StationRow& row, const model::BrowseFilters& filters);

// Keeps the rows that pass, in order.
std::vector<model::StationRow> filter_rows(std::vector<model::StationRow> rows,
                                           const model::BrowseFilters& filters);

// Drops rows that are hidden or whose codec is unstable.
std::vector<model::StationRow> drop_unplayable(std::vector<model::StationRow> rows);

}  // namespace orvane::tui::worker
