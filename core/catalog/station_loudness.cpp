/*
 * Keeps one loudness figure per station in an SQLite table and hands the figures back singly or as
 * a map. What goes in is checked by store(), and what comes out is checked again by read_row(),
 * since the file may have been changed elsewhere. A row that fails the second check counts as
 * absent and is not an error. The table's size is bounded on writing, where store() prunes after
 * each insert, and load() applies the same limit when reading.
 */
#include "core/catalog/station_loudness.hpp"

#include <cmath>

#include "core/catalog/sqlite.hpp"

namespace orvane::catalog {

namespace {

bool plausible(float lufs) {
    return std::isfinite(lufs) && lufs >= StationLoudness::kMinLufs &&
           lufs <= StationLoudness::kMaxLufs;
}

// SQLite types each value, not each column: text that is no number stays text even in a REAL
// column, so the type is checked before the value is used.
bool numeric(const sql::Row& row, int col) {
    return row.type(col) == SQLITE_FLOAT || row.type(col) == SQLITE_INTEGER;
}

// The figure of a row, when it holds a sound one (a file another program
// wrote may hold anything).
std::optional<LearnedLoudness> read_row(const sql::Row& row, int first) {
    // `first` is the column of lufs, with seconds right after it: 0 in get(), 1 in load(), where
    // the id comes first. A bad lufs drops the row, while bad seconds only become 0.
    if (!numeric(row, first)) return std::nullopt;
    LearnedLoudness l{static_cast<float>(row.real(first)),
                      numeric(row, first + 1) ? static_cast<float>(row.real(first + 1)) : 0.0f};
    if (!plausible(l.lufs)) return std::nullopt;
    return l;
}

}  // namespace

const char* const StationLoudness::kSchema =
    "CREATE TABLE IF NOT EXISTS station_loudness ("
    "stationuuid TEXT PRIMARY KEY,"
    "lufs REAL NOT NULL,"
    "seconds REAL NOT NULL DEFAULT 0,"
    "updated_at INTEGER NOT NULL DEFAULT 0);";

Result<void> StationLoudness::store(const std::string& station_uuid, LearnedLoudness learned,
                                    int64_t now_s) {
    if (station_uuid.empty()) return Error("no station id for its loudness");
    if (!plausible(learned.lufs))
        return Error("implausible loudness " + std::to_string(learned.lufs) + " LUFS");
    ORVANE_TRY_ASSIGN(auto put,
                      sql::Statement::prepare(
                          db_,
                          "INSERT INTO station_loudness (stationuuid, lufs, seconds, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (stationuuid) DO UPDATE SET "
                          "lufs = excluded.lufs, seconds = excluded.seconds, "
                          "updated_at = excluded.updated_at"));
    ORVANE_TRY(put.bind_text(1, station_uuid));
    ORVANE_TRY(put.bind_double(2, learned.lufs));
    // SQLite stores a bound NaN as NULL, which the NOT NULL column would reject, and a good lufs
    // would be lost with it.
    ORVANE_TRY(put.bind_double(3, std::isfinite(learned.seconds) ? learned.seconds : 0.0f));
    ORVANE_TRY(put.bind_int(4, now_s));
    ORVANE_TRY(put.run());
    // With kMaxRows + 1 rows, the one with the oldest updated_at goes. In a full table that can be
    // the row just written, if now_s is older than all the others.
    ORVANE_TRY_ASSIGN(auto prune,
                      sql::Statement::prepare(
                          db_,
                          "DELETE FROM station_loudness WHERE stationuuid NOT IN (SELECT "
                          "stationuuid FROM station_loudness ORDER BY updated_at DESC LIMIT ?1)"));
    ORVANE_TRY(prune.bind_int(1, static_cast<int64_t>(kMaxRows)));
    return prune.run();
}

Result<std::optional<LearnedLoudness>> StationLoudness::get(const std::string& station_uuid) {
    ORVANE_TRY_ASSIGN(auto q, sql::Statement::prepare(db_,
                                                      "SELECT lufs, seconds FROM station_loudness "
                                                      "WHERE stationuuid = ?1"));
    ORVANE_TRY(q.bind_text(1, station_uuid));
    std::optional<LearnedLoudness> out;
    ORVANE_TRY(q.each_row([&](const sql::Row& row) { out = read_row(row, 0); }));
    return out;
}

Result<LoudnessMap> StationLoudness::load() {
    ORVANE_TRY_ASSIGN(
        auto q, sql::Statement::prepare(db_,
                                        "SELECT stationuuid, lufs, seconds FROM station_loudness "
                                        "ORDER BY updated_at DESC LIMIT ?1"));
    ORVANE_TRY(q.bind_int(1, static_cast<int64_t>(kMaxRows)));
    LoudnessMap out;
    ORVANE_TRY(q.each_row([&](const sql::Row& row) {
        auto uuid = row.text(0);
        auto l = read_row(row, 1);
        // SQLite allows NULL in a TEXT PRIMARY KEY, so the id is checked too. Skipped rows still
        // count toward the LIMIT.
        if (uuid && !uuid->empty() && l) out.emplace(std::string(*uuid), *l);
    }));
    return out;
}

}  // namespace orvane::catalog
