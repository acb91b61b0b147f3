#pragma once
// The log of the songs heard: one row per title that played, with its
// station, the clock time it started and how long it played, in a table of
// the station cache. The fold rules below decide which plays become rows:
// a title heard for less than kMinPlay leaves none (a jingle, a title that
// flickers), and the same title on the same station again within
// kRepeatWindow of the end of its row goes on in that row.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.hpp"

struct sqlite3;

namespace orvane::catalog {

namespace song_log {
using Clock = std::chrono::system_clock;
using Time = Clock::time_point;
using Millis = std::chrono::milliseconds;

inline constexpr Millis kMinPlay{5000};
inline constexpr std::chrono::minutes kRepeatWindow{10};
// Rows older than this, and rows past the newest kMaxRows, are dropped.
inline constexpr std::chrono::days kKeepFor{365};
inline constexpr size_t kMaxRows = 100000;
// The station's name and URL and the title are stored cut to this many
// bytes (at a character boundary): a stream controls the title.
inline constexpr size_t kMaxTextBytes = 1024;
}  // namespace song_log

// A title as the listener hears it, on the station that plays it. A stream
// opened by its address alone has no station id.
struct HeardSong {
    std::string station_uuid;
    std::string station_name;
    std::string station_url;
    std::string title;

    bool operator==(const HeardSong&) const = default;
};

// One row of the log.
struct Song {
    int64_t id = 0;
    HeardSong heard;
    song_log::Time started{};
    song_log::Millis played{0};
    bool liked = false;

    bool operator==(const Song&) const = default;
};

// The fold rules, on their own.
namespace song_log {
// Whether a play of `latest`'s title on its station starting at `start`
// goes on in `latest`'s row: it starts at most kRepeatWindow after that
// row's play ended.
bool continues(const Song& latest, Time start);
// Whether a play that opened a row of its own and lasted `played` keeps it.
bool long_enough(Millis played);
// Rows that started before this are past keeping at `now`.
Time keep_after(Time now);
}  // namespace song_log

// The like mark of a row, as a like left it.
struct LikeMark {
    int64_t id = 0;
    HeardSong heard;
    bool liked = false;

    bool operator==(const LikeMark&) const = default;
};

// Which rows a listing gives, newest first.
struct SongQuery {
    std::optional<song_log::Time> since;  // started at or after
    std::string search;                   // in the title or the station's name; empty: all
    bool liked_only = false;
    size_t limit = 0;  // at most this many rows; 0: all of them
};

// Whether the title or the station's name of `song` contains `search`,
// compared in lower case (full Unicode lower-casing); an empty or blank
// search matches every song.
bool song_matches(const Song& song, std::string_view search);

using SongVisitor = std::function<void(const Song&)>;

// The songs table over a connection the station cache owns: valid while
// that cache lives, used by its thread.
class SongLog {
public:
    // The table and its indexes, created when the file lacks them (run
    // whenever the cache opens a file, so an older file gains them).
    static const char* const kSchema;

    explicit SongLog(sqlite3* db) : db_(db) {}

    // The newest row of the same title on the same station: by the
    // station's id, or by its URL for a stream without one.
    Result<std::optional<Song>> latest_of(const HeardSong& heard);
    // Stores `song` (its id is ignored) and drops the rows past keeping as
    // of its start; the new row's id.
    Result<int64_t> insert(const Song& song);
    Result<void> set_played(int64_t id, song_log::Millis played);
    // Removes the row unless it is liked.
    Result<void> remove_unliked(int64_t id);
    // Flips the row's like mark; the new mark.
    Result<bool> toggle_liked(int64_t id);
    // Drops the rows that started before keep_after(now) and those past the
    // newest kMaxRows.
    Result<void> prune(song_log::Time now);

    // The rows `query` selects, newest first.
    Result<void> each(const SongQuery& query, const SongVisitor& visit);
    Result<std::vector<Song>> list(const SongQuery& query);

private:
    sqlite3* db_;
};

// Follows the song heard and writes the log by the fold rules: a row is
// made (or an earlier one taken up again) when a title starts, so the log
// shows it while it plays, and its play time is written when it ends. The
// times are the caller's.
class SongRecorder {
public:
    // The song heard is now `heard` (nothing: no title is heard) as of
    // `now`. The same song again changes nothing.
    Result<void> heard(SongLog& log, const std::optional<HeardSong>& heard, song_log::Time now);
    // Flips the like mark of the song heard: its row's new mark, or nothing
    // when no song is heard.
    Result<std::optional<LikeMark>> like(SongLog& log);

private:
    struct Current {
        HeardSong heard;
        int64_t id = 0;
        bool own_row = false;  // the row was made for this play
        song_log::Time start{};
        song_log::Millis played_before{0};  // of a row taken up again
    };
    Result<void> finish(SongLog& log, song_log::Time now);

    std::optional<Current> current_;
};

// Local date and time texts (the TZ of the process).
// "2024-05-01 12:34:56"
std::string local_time_text(song_log::Time t);
// "2024-05-01T12:34:56+02:00"
std::string local_time_iso(song_log::Time t);
// Reads "YYYY-MM-DD", optionally followed by " HH:MM" or "THH:MM" and
// ":SS", as a local time; nothing for any other text or a day that does
// not exist.
std::optional<song_log::Time> parse_local_time(std::string_view text);

}  // namespace orvane::catalog
