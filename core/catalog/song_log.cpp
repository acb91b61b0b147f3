/*
 * Keeps a SQLite table of heard songs and turns a run of title changes into its rows. SongRecorder
 * holds just the current play in memory: a change first closes that play, then looks up the newest
 * row of the new title and either resumes it or inserts another. SongLog does the SQL over a
 * borrowed connection, on which kSchema must have been run first. Listings filter by time and like
 * mark in SQL and by search text in C++. The functions at the end turn time points into local time
 * text and back.
 */
#include "core/catalog/song_log.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/catalog/sqlite.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog {

namespace {

using song_log::Millis;
using song_log::Time;

// started_at holds milliseconds since the Unix epoch (UTC).
int64_t to_ms(Time t) { return std::chrono::duration_cast<Millis>(t.time_since_epoch()).count(); }
Time from_ms(int64_t ms) { return Time(std::chrono::duration_cast<Time::duration>(Millis(ms))); }

// A view into `s`, which the statement binding it reads until its step.
std::string_view capped(std::string_view s) {
    // Both the insert and the lookup in latest_of cut their texts here, so an overlong title still
    // equals its stored form: a 3000-byte title is stored, and later searched for, as the same
    // prefix of at most 1024 bytes.
    return text::utf8_prefix(s, song_log::kMaxTextBytes);
}

// read_song reads these columns by position, 0 to 7, so a change of order or a new column must be
// made in both places.
constexpr const char* kColumns =
    "id, station_uuid, station_name, station_url, title, started_at, played_ms, liked";

// The row's text views die at the next step; assigning them to strings copies them, so the Song
// outlives the statement. NULL text reads as empty and a negative play time as zero.
Song read_song(const sql::Row& row) {
    Song s;
    s.id = row.integer(0);
    s.heard.station_uuid = row.text(1).value_or("");
    s.heard.station_name = row.text(2).value_or("");
    s.heard.station_url = row.text(3).value_or("");
    s.heard.title = row.text(4).value_or("");
    s.started = from_ms(row.integer(5));
    s.played = Millis(std::max<int64_t>(0, row.integer(6)));
    s.liked = row.integer(7) != 0;
    return s;
}

// `sql` must take the id as ?1 and need no other parameter. An id that matches no row is a success
// that changes nothing.
Result<void> run_with_id(sqlite3* db, const char* sql, int64_t id) {
    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(db, sql));
    ORVANE_TRY(stmt.bind_int(1, id));
    return stmt.run();
}

}  // namespace

// An INTEGER PRIMARY KEY is SQLite's rowid itself, which lets insert return the last rowid as the
// id. The title index follows latest_of: equality on title and station, then order by start.
const char* const SongLog::kSchema =
    "CREATE TABLE IF NOT EXISTS songs ("
    "id INTEGER PRIMARY KEY,"
    "station_uuid TEXT NOT NULL DEFAULT '',"
    "station_name TEXT NOT NULL DEFAULT '',"
    "station_url TEXT NOT NULL DEFAULT '',"
    "title TEXT NOT NULL,"
    "started_at INTEGER NOT NULL,"
    "played_ms INTEGER NOT NULL DEFAULT 0,"
    "liked INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS songs_by_start ON songs (started_at);"
    "CREATE INDEX IF NOT EXISTS songs_by_title ON songs (title, station_uuid, started_at);";

namespace song_log {

// The end of the row is computed as started plus played, and the window includes its last instant.
// A row started at 12:00:00 with 3 minutes played ends at 12:03:00, so a start at 12:13:00
// continues it and one at 12:13:01 does not. A start before that end gives a negative gap and
// continues it too.
bool continues(const Song& latest, Time start) {
    return start - (latest.started + latest.played) <= kRepeatWindow;
}

// The limit itself is enough: 5000 ms keeps the row, 4999 ms does not.
bool long_enough(Millis played) { return played >= kMinPlay; }

Time keep_after(Time now) { return now - kKeepFor; }

}  // namespace song_log

// The trimmed search must lie wholly within the title or wholly within the station name; a match
// is not sought across the two.
bool song_matches(const Song& song, std::string_view search) {
    std::string_view wanted = text::trim(search);
    if (wanted.empty()) return true;
    const std::string needle = text::to_lower(wanted);
    return text::to_lower(song.heard.title).find(needle) != std::string::npos ||
           text::to_lower(song.heard.station_name).find(needle) != std::string::npos;
}

// With a station id the URL is ignored, so a station that changed its address keeps its row;
// without one, ?3 must match as well. Of rows with the same start, the higher id counts as newer.
Result<std::optional<Song>> SongLog::latest_of(const HeardSong& heard) {
    // A stream without a station id is told apart by its URL.
    const std::string sql = std::string("SELECT ") + kColumns +
                            " FROM songs WHERE title = ?1 AND station_uuid = ?2"
                            " AND (?2 != '' OR station_url = ?3)"
                            " ORDER BY started_at DESC, id DESC LIMIT 1";
    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(db_, sql));
    ORVANE_TRY(stmt.bind_text(1, capped(heard.title)));
    ORVANE_TRY(stmt.bind_text(2, capped(heard.station_uuid)));
    ORVANE_TRY(stmt.bind_text(3, capped(heard.station_url)));
    std::optional<Song> found;
    // Returning false ends the stepping after the first row. With no row the callback never runs
    // and `found` stays empty, which is a normal result and not an error.
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) {
        found = read_song(row);
        return false;
    }));
    return found;
}

// The new row and the pruning are committed together: an early return on an error destroys `tx`,
// which rolls both back. SQLite refuses a BEGIN inside a transaction, so the caller must not have
// one open on this connection.
Result<int64_t> SongLog::insert(const Song& song) {
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db_));
    ORVANE_TRY_ASSIGN(auto stmt,
                      sql::Statement::prepare(
                          db_,
                          "INSERT INTO songs (station_uuid, station_name, station_url, "
                          "title, started_at, played_ms, liked) VALUES (?1,?2,?3,?4,?5,?6,?7)"));
    ORVANE_TRY(stmt.bind_text(1, capped(song.heard.station_uuid)));
    ORVANE_TRY(stmt.bind_text(2, capped(song.heard.station_name)));
    ORVANE_TRY(stmt.bind_text(3, capped(song.heard.station_url)));
    ORVANE_TRY(stmt.bind_text(4, capped(song.heard.title)));
    ORVANE_TRY(stmt.bind_int(5, to_ms(song.started)));
    ORVANE_TRY(stmt.bind_int(6, std::max<int64_t>(0, song.played.count())));
    ORVANE_TRY(stmt.bind_int(7, song.liked ? 1 : 0));
    ORVANE_TRY(stmt.run());
    // Read before anything else can insert on this connection, since a later insert would replace
    // the value.
    const int64_t id = sqlite3_last_insert_rowid(db_);
    ORVANE_TRY(prune(song.started));
    ORVANE_TRY(tx.commit());
    return id;
}

// Replaces the stored total and does not add to it, so the caller passes the sum. A missing row is
// no error; finish relies on this after it has removed a short play.
Result<void> SongLog::set_played(int64_t id, Millis played) {
    ORVANE_TRY_ASSIGN(
        auto stmt, sql::Statement::prepare(db_, "UPDATE songs SET played_ms = ?2 WHERE id = ?1"));
    ORVANE_TRY(stmt.bind_int(1, id));
    ORVANE_TRY(stmt.bind_int(2, std::max<int64_t>(0, played.count())));
    return stmt.run();
}

Result<void> SongLog::remove_unliked(int64_t id) {
    return run_with_id(db_, "DELETE FROM songs WHERE id = ?1 AND liked = 0", id);
}

Result<bool> SongLog::toggle_liked(int64_t id) {
    // The comparison yields 0 or 1 whatever is stored, so the mark ends as exactly 0 or 1: 0
    // becomes 1, and 1 becomes 0.
    ORVANE_TRY(run_with_id(db_, "UPDATE songs SET liked = 1 - (liked != 0) WHERE id = ?1", id));
    ORVANE_TRY_ASSIGN(auto stmt,
                      sql::Statement::prepare(db_, "SELECT liked FROM songs WHERE id = ?1"));
    ORVANE_TRY(stmt.bind_int(1, id));
    bool liked = false;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) { liked = row.integer(0) != 0; }));
    return liked;
}

// Age goes first, then number. The two deletes are atomic only when the caller holds a
// transaction, as insert does.
Result<void> SongLog::prune(Time now) {
    ORVANE_TRY_ASSIGN(auto old,
                      sql::Statement::prepare(db_, "DELETE FROM songs WHERE started_at < ?1"));
    ORVANE_TRY(old.bind_int(1, to_ms(song_log::keep_after(now))));
    ORVANE_TRY(old.run());
    // SQLite accepts OFFSET only after a LIMIT, and -1 means no limit. With 100002 rows the newest
    // 100000 are skipped and the two oldest are deleted.
    ORVANE_TRY_ASSIGN(auto surplus, sql::Statement::prepare(
                                        db_,
                                        "DELETE FROM songs WHERE id IN (SELECT id FROM songs "
                                        "ORDER BY started_at DESC, id DESC LIMIT -1 OFFSET ?1)"));
    ORVANE_TRY(surplus.bind_int(1, static_cast<int64_t>(song_log::kMaxRows)));
    return surplus.run();
}

// `visit` runs while the SELECT is still open, and the Song it gets lives just for that call, so a
// visitor that keeps one must copy it.
Result<void> SongLog::each(const SongQuery& query, const SongVisitor& visit) {
    std::string sql = std::string("SELECT ") + kColumns + " FROM songs WHERE started_at >= ?1";
    if (query.liked_only) sql += " AND liked != 0";
    sql += " ORDER BY started_at DESC, id DESC";
    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(db_, sql));
    // Without a lower bound the smallest integer stands in, so the same SQL and binding serve both
    // cases.
    ORVANE_TRY(stmt.bind_int(1, query.since ? to_ms(*query.since) : INT64_MIN));
    // The search folds case beyond ASCII, which SQLite's LIKE does not:
    // it is applied here, row by row.
    size_t given = 0;
    return stmt.each_row([&](const sql::Row& row) {
        Song song = read_song(row);
        if (!song_matches(song, query.search)) return true;
        visit(song);
        // The limit counts songs that passed the search, which is why it is not a LIMIT in the
        // SQL. With limit 2 the first match makes 1 < 2 and goes on, the second makes 2 < 2 and
        // stops.
        return query.limit == 0 || ++given < query.limit;
    });
}

Result<std::vector<Song>> SongLog::list(const SongQuery& query) {
    std::vector<Song> out;
    ORVANE_TRY(each(query, [&](const Song& s) { out.push_back(s); }));
    return out;
}

// The comparison covers the station's name and URL too, so a change in either closes the play and
// goes through the lookup again, which can resume the same row. If a step fails, no song is
// current, and a repeat of the same song is tried afresh.
Result<void> SongRecorder::heard(SongLog& log, const std::optional<HeardSong>& heard, Time now) {
    if (current_ && heard && current_->heard == *heard) return {};
    // Must come before latest_of, which needs the final play time of the previous row and must not
    // find a row that was too short to keep.
    ORVANE_TRY(finish(log, now));
    if (!heard || heard->title.empty()) return {};
    ORVANE_TRY_ASSIGN(std::optional<Song> latest, log.latest_of(*heard));
    if (latest && song_log::continues(*latest, now)) {
        // own_row is false, so a short second play cannot delete the earlier one, and the time
        // already played is carried along to be added at the end.
        current_ = Current{*heard, latest->id, false, now, latest->played};
        return {};
    }
    Song fresh;
    fresh.heard = *heard;
    fresh.started = now;
    ORVANE_TRY_ASSIGN(int64_t id, log.insert(fresh));
    current_ = Current{*heard, id, true, now, Millis(0)};
    return {};
}

Result<void> SongRecorder::finish(SongLog& log, Time now) {
    if (!current_) return {};
    const Current done = std::move(*current_);
    // Cleared before the writes, so a play whose write fails is still closed and cannot be counted
    // again by a later call.
    current_.reset();
    // A clock set back during the play counts as no time.
    const Millis played = std::max(Millis(0), std::chrono::duration_cast<Millis>(now - done.start));
    // A liked row stays however short its play.
    if (done.own_row && !song_log::long_enough(played)) ORVANE_TRY(log.remove_unliked(done.id));
    // A resumed row with 180000 ms before and 60000 ms now gets 240000. If the row was just
    // removed, this updates nothing; a liked short one stays and gets its time.
    return log.set_played(done.id, done.played_before + played);
}

// The mark returned carries the texts as heard, which can be longer than the cut ones in the row.
Result<std::optional<LikeMark>> SongRecorder::like(SongLog& log) {
    if (!current_) return std::optional<LikeMark>();
    ORVANE_TRY_ASSIGN(bool liked, log.toggle_liked(current_->id));
    return std::optional<LikeMark>(LikeMark{current_->id, current_->heard, liked});
}

namespace {

std::optional<std::tm> local_tm(Time t) {
    const std::time_t secs = Time::clock::to_time_t(t);
    std::tm tm{};
    if (localtime_r(&secs, &tm) == nullptr) return std::nullopt;
    return tm;
}

std::string format_tm(const std::tm& tm, const char* format) {
    char out[64];
    // strftime returns 0 when the text does not fit, which gives an empty string here.
    const size_t n = std::strftime(out, sizeof out, format, &tm);
    return std::string(out, n);
}

// "+0200" as "+02:00".
std::string colon_offset(std::string offset) {
    if (offset.size() == 5) offset.insert(3, ":");
    return offset;
}

// Digits of `s` from `pos`, exactly `n` of them.
std::optional<int> digits(std::string_view s, size_t pos, size_t n) {
    // A sign or a space is refused like any other non-digit. From "2024-05-01", position 5 and
    // length 2 give 5.
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

std::string local_time_text(Time t) {
    auto tm = local_tm(t);
    return tm ? format_tm(*tm, "%Y-%m-%d %H:%M:%S") : std::string("(no time)");
}

std::string local_time_iso(Time t) {
    auto tm = local_tm(t);
    if (!tm) return "";
    return format_tm(*tm, "%Y-%m-%dT%H:%M:%S") + colon_offset(format_tm(*tm, "%z"));
}

std::optional<Time> parse_local_time(std::string_view s) {
    // YYYY-MM-DD[( |T)HH:MM[:SS]]
    if (s.size() != 10 && s.size() != 16 && s.size() != 19) return std::nullopt;
    // The length check above keeps the separator indexes used below inside the text.
    auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    if (!year || !month || !day || s[4] != '-' || s[7] != '-') return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (s.size() > 10) {
        auto h = digits(s, 11, 2), m = digits(s, 14, 2);
        if ((s[10] != ' ' && s[10] != 'T') || s[13] != ':' || !h || !m) return std::nullopt;
        hour = *h;
        minute = *m;
        if (s.size() == 19) {
            auto sec = digits(s, 17, 2);
            if (s[16] != ':' || !sec) return std::nullopt;
            second = *sec;
        }
    }
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2024-05-01 becomes 124, 4, 1.
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value makes mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    // mktime rewrites its argument, so the request is kept for comparison: 2024-02-30 comes back
    // as 03-01 and is refused. The time of day is checked by range instead, as 24:00 would
    // otherwise roll over; a time skipped by a clock change may thus be taken as the instant
    // mktime picks.
    const std::tm asked = tm;
    const std::time_t secs = std::mktime(&tm);
    if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime moves a day that does not exist (02-30) on to one that does.
    if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return Time::clock::from_time_t(secs);
}

}  // namespace orvane::catalog
