#include "core/catalog/cache.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/catalog/song_log.hpp"
#include "core/catalog/sqlite.hpp"
#include "core/text/text.hpp"
#include "core/util/file.hpp"

namespace orvane::catalog {

namespace {

// The stations table's columns are the station's fields, in their order;
// the first is the primary key.
constexpr const char* kColumnNames[] = {
#define ORVANE_COLUMN_NAME(name, type, required, column) #name,
    ORVANE_STATION_FIELDS(ORVANE_COLUMN_NAME)
#undef ORVANE_COLUMN_NAME
};
constexpr const char* kColumnDefinitions[] = {
#define ORVANE_COLUMN_DEFINITION(name, type, required, column) column,
    ORVANE_STATION_FIELDS(ORVANE_COLUMN_DEFINITION)
#undef ORVANE_COLUMN_DEFINITION
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumnNames));

// "stationuuid, name, ..."
constexpr const char* kColumns =
#define ORVANE_COLUMN_LISTED(name, type, required, column) ", " #name
    &(ORVANE_STATION_FIELDS(ORVANE_COLUMN_LISTED))[2];  // past the first ", "
#undef ORVANE_COLUMN_LISTED

std::string make_schema() {
    std::string sql = "CREATE TABLE IF NOT EXISTS stations (";
    for (int i = 0; i < kColumnCount; ++i) {
        if (i > 0) sql += ',';
        sql += std::string(kColumnNames[i]) + " " + kColumnDefinitions[i];
    }
    return sql +
           ");"
           "CREATE VIRTUAL TABLE IF NOT EXISTS stations_fts USING fts5("
           "stationuuid UNINDEXED, name, tags);"
           "CREATE TABLE IF NOT EXISTS purge_pending (one INTEGER PRIMARY KEY CHECK (one = 1));"
           // The day (YYYY-MM-DD) of the last vote sent for a station.
           "CREATE TABLE IF NOT EXISTS votes (stationuuid TEXT PRIMARY KEY, day TEXT NOT NULL);";
}

// Inserts a station, or replaces every column of the stored one when the
// stored one passes `keep_when` (a condition on "stations").
std::string make_upsert(std::string_view keep_when) {
    std::string values;
    std::string updates;
    for (int i = 0; i < kColumnCount; ++i) {
        values += (i > 0 ? ", ?" : "?") + std::to_string(i + 1);
        if (i == 0) continue;  // the key
        if (i > 1) updates += ", ";
        updates += std::string(kColumnNames[i]) + " = excluded." + kColumnNames[i];
    }
    return std::string("INSERT INTO stations (") + kColumns + ") VALUES (" + values +
           ") ON CONFLICT(" + kColumnNames[0] + ") DO UPDATE SET " + updates + " WHERE " +
           std::string(keep_when);
}

// PRAGMA user_version once the whole file has been checked for excluded rows
// with the triggers below in place: from then on only a row the triggers
// flagged can need the purge, so opening need not read every row.
constexpr int kCheckedVersion = 1;

// Triggers that flag (in purge_pending) every stored row the purge would
// remove when another program, or an older orvane, writes it (orvane's own
// connections run without triggers). They test a little more than the purge
// rule (one lower-cased "name tags" text), which at worst costs one needless
// purge.
std::string flag_triggers() {
    std::string when = "NEW.countrycode IN ('RU', 'BY')";
    for (const char* keyword : kExcludedKeywords)
        when += std::string(" OR instr(text, '") + keyword + "')";
    std::string out;
    for (const char* event : {"INSERT", "UPDATE"}) {
        std::string name = std::string("stations_flag_") + (event[0] == 'I' ? "insert" : "update");
        out +=
            "CREATE TRIGGER IF NOT EXISTS " + name + " AFTER " + event +
            " ON stations WHEN EXISTS (SELECT 1 FROM (SELECT LOWER(COALESCE(NEW.name, '') || ' ' "
            "|| COALESCE(NEW.tags, '')) AS text) WHERE " +
            when + ") BEGIN INSERT OR IGNORE INTO purge_pending VALUES (1); END;";
    }
    return out;
}

// The exclusion rule is for the directory's stations: the user's own are
// kept whatever they are called.
constexpr const char* kDeleteCountry = "DELETE FROM stations WHERE own = 0 AND countrycode = ?1";
constexpr const char* kDeleteKeyword =
    "DELETE FROM stations WHERE own = 0 AND (LOWER(name) LIKE ?1 OR LOWER(tags) LIKE ?1)";
constexpr const char* kDropOrphanIndexRows =
    "DELETE FROM stations_fts WHERE stationuuid NOT IN (SELECT stationuuid FROM stations)";
constexpr const char* kIndexRows = "SELECT rowid, stationuuid, name, tags FROM stations_fts";
constexpr const char* kDeleteIndexRow = "DELETE FROM stations_fts WHERE rowid = ?1";
constexpr const char* kInsertIndexRow =
    "INSERT INTO stations_fts (stationuuid,name,tags) VALUES (?1,?2,?3)";

const char* type_name(int type) {
    switch (type) {
        case SQLITE_NULL: return "Null";
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        default: return "Blob";
    }
}

Error column_type_error(int col, int type) {
    return Error("invalid column type " + std::string(type_name(type)) +
                 " at index: " + std::to_string(col) + ", name: " + kColumnNames[col]);
}

// A TEXT column (no other type), as a view valid until the next step.
Result<std::string_view> text_column(const sql::Row& row, int col) {
    int type = row.type(col);
    if (type != SQLITE_TEXT) return column_type_error(col, type);
    return row.text(col).value_or(std::string_view());
}

// One column into the field of its type. Assigning into the same string
// row after row reuses its storage.
Result<void> read_column(const sql::Row& row, int col, std::string& out) {
    ORVANE_TRY_ASSIGN(std::string_view text, text_column(row, col));
    out.assign(text);
    return {};
}

Result<void> read_column(const sql::Row& row, int col, uint32_t& out) {
    int type = row.type(col);
    if (type != SQLITE_INTEGER) return column_type_error(col, type);
    int64_t value = row.integer(col);
    if (value < 0 || value > std::numeric_limits<uint32_t>::max())
        return Error("integer " + std::to_string(value) + " out of range at index: " +
                     std::to_string(col) + ", name: " + kColumnNames[col]);
    out = static_cast<uint32_t>(value);
    return {};
}

Result<void> read_column(const sql::Row& row, int col, std::optional<double>& out) {
    int type = row.type(col);
    if (type == SQLITE_NULL) return out.reset(), Result<void>();
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return column_type_error(col, type);
    out = row.real(col);
    return {};
}

// Runs `step(col, member)` over the fields of `s` in column order (col from
// 0), stopping at the first error.
template <class S, class Step>
Result<void> each_column(S& s, Step step) {
    int col = 0;
#define ORVANE_COLUMN_STEP(name, type, required, column) ORVANE_TRY(step(col++, s.name));
    ORVANE_STATION_FIELDS(ORVANE_COLUMN_STEP)
#undef ORVANE_COLUMN_STEP
    return {};
}

// Maps the columns of the current row (kColumns, in order) onto `s`.
Result<void> read_station(const sql::Row& row, Station& s) {
    return each_column(s, [&](int col, auto& field) { return read_column(row, col, field); });
}

Result<void> visit_all(sql::Statement& stmt, const StationVisitor& visit) {
    Station station;
    return stmt.each_row([&](const sql::Row& row) -> Result<void> {
        ORVANE_TRY(read_station(row, station));
        visit(station);
        return {};
    });
}

// Every station a listing visits, as a list: `each` runs the listing with
// the visitor it is given.
template <class Each>
Result<std::vector<Station>> collect(Each each) {
    std::vector<Station> out;
    ORVANE_TRY(each([&](const Station& s) { out.push_back(s); }));
    return out;
}

Result<std::vector<Station>> read_all(sql::Statement& stmt) {
    return collect([&](const StationVisitor& visit) { return visit_all(stmt, visit); });
}

Result<void> delete_countries(sqlite3* db) {
    ORVANE_TRY_ASSIGN(auto del, sql::Statement::prepare(db, kDeleteCountry));
    for (const char* code : kExcludedCountries) {
        ORVANE_TRY(del.bind_text(1, code));
        ORVANE_TRY(del.run());
        del.reset();
    }
    return {};
}

Result<void> delete_keywords(sqlite3* db) {
    ORVANE_TRY_ASSIGN(auto del, sql::Statement::prepare(db, kDeleteKeyword));
    for (const char* keyword : kExcludedKeywords) {
        std::string pattern = "%" + std::string(keyword) + "%";
        ORVANE_TRY(del.bind_text(1, pattern));
        ORVANE_TRY(del.run());
        del.reset();
    }
    return {};
}

struct IndexRow {
    int64_t rowid;
    std::string name;
    std::string tags;
};
// The index rows of every station, per stationuuid.
using IndexRows = std::unordered_map<std::string, std::vector<IndexRow>>;

Result<IndexRows> read_index_rows(sqlite3* db) {
    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(db, kIndexRows));
    IndexRows rows;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) {
        auto text = [&row](int col) {
            return std::string(row.text(col).value_or(std::string_view()));
        };
        rows[text(1)].push_back({row.integer(0), text(2), text(3)});
    }));
    return rows;
}

Result<void> bind_field(sql::Statement& stmt, int index, const std::string& v) {
    return stmt.bind_text(index, v);
}
Result<void> bind_field(sql::Statement& stmt, int index, uint32_t v) {
    return stmt.bind_int(index, v);
}
Result<void> bind_field(sql::Statement& stmt, int index, std::optional<double> v) {
    return stmt.bind_double(index, v);
}

// Binds the fields as ?1, ?2, ... in column order.
Result<void> bind_station(sql::Statement& stmt, const Station& s) {
    return each_column(
        s, [&](int col, const auto& field) { return bind_field(stmt, col + 1, field); });
}

}  // namespace

void Cache::CloseDb::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

bool is_excluded(const Station& station) {
    const std::string& cc = station.countrycode;
    if (cc.size() == 2) {
        std::string folded = text::ascii_lower(cc);
        if (folded == "ru" || folded == "by") return true;
    }
    std::string haystack = text::to_lower(station.name + " " + station.tags);
    for (const char* keyword : kExcludedKeywords) {
        if (haystack.find(keyword) != std::string::npos) return true;
    }
    return false;
}

namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// True when `text`, ASCII letters folded, contains one of the keywords.
// This runs over every stored name and tag list at each open, so it looks at
// each byte once: a table of the keywords' first two (folded) bytes picks the
// few places worth comparing in full, and the text is never copied.
bool has_keyword_ascii_folded(std::string_view text) {
    static const auto keywords = [] {
        std::array<std::string_view, std::size(kExcludedKeywords)> k{};
        for (size_t i = 0; i < k.size(); ++i) k[i] = kExcludedKeywords[i];
        return k;
    }();
    static const auto pair_key = [](char a, char b) {
        return static_cast<size_t>(static_cast<unsigned char>(fold_ascii(a))) << 8 |
               static_cast<unsigned char>(fold_ascii(b));
    };
    static const auto starts = [] {
        auto table = std::make_unique<std::array<bool, 65536>>();
        for (std::string_view k : keywords) (*table)[pair_key(k[0], k[1])] = true;
        return table;
    }();
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (!(*starts)[pair_key(text[i], text[i + 1])]) continue;
        std::string_view rest = text.substr(i);
        for (std::string_view k : keywords) {
            if (rest.size() < k.size()) continue;
            size_t j = 0;
            while (j < k.size() && fold_ascii(rest[j]) == k[j]) ++j;
            if (j == k.size()) return true;
        }
    }
    return false;
}

// Whether purge_excluded has anything to remove.
Result<bool> any_stored_row_excluded(sqlite3* db) {
    ORVANE_TRY_ASSIGN(
        auto stmt,
        sql::Statement::prepare(db, "SELECT countrycode, name, tags FROM stations WHERE own = 0"));
    bool found = false;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) {
        // LOWER(NULL) LIKE ... is NULL: such a value never matches.
        auto cc = row.text(0);
        auto name = row.text(1);
        auto tags = row.text(2);
        found = (cc && (*cc == "RU" || *cc == "BY")) || (name && has_keyword_ascii_folded(*name)) ||
                (tags && has_keyword_ascii_folded(*tags));
        return !found;
    }));
    return found;
}

}  // namespace

bool stored_row_is_excluded(std::string_view countrycode, std::string_view name,
                            std::string_view tags) {
    return countrycode == "RU" || countrycode == "BY" || has_keyword_ascii_folded(name) ||
           has_keyword_ascii_folded(tags);
}

std::string name_prefix_query(std::string_view name) {
    std::string_view rest = text::trim(name);
    std::string query;
    size_t word_start = 0;
    auto flush = [&](size_t end) {
        if (end > word_start) {
            if (!query.empty()) query.push_back(' ');
            query += "\"" + text::to_lower(rest.substr(word_start, end - word_start)) + "\"*";
        }
    };
    for (size_t pos = 0; pos < rest.size();) {
        size_t start = pos;
        if (!text::is_alnum(text::next_scalar(rest, pos))) {
            flush(start);
            word_start = pos;
        }
    }
    flush(rest.size());
    return query;
}

namespace {

// The names of the stations table's columns in the file, lower-cased
// (SQLite's column names are case-blind).
Result<std::vector<std::string>> stored_columns(sqlite3* db) {
    ORVANE_TRY_ASSIGN(
        auto stmt, sql::Statement::prepare(db, "SELECT name FROM pragma_table_info('stations')"));
    std::vector<std::string> names;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) {
        names.push_back(text::ascii_lower(row.text(0).value_or(std::string_view())));
    }));
    return names;
}

// The ALTER TABLE statements adding the field columns the file's stations
// table lacks; empty when it has them all.
Result<std::string> missing_columns_sql(sqlite3* db) {
    ORVANE_TRY_ASSIGN(auto stored, stored_columns(db));
    std::string sql;
    for (int i = 0; i < kColumnCount; ++i)
        if (std::find(stored.begin(), stored.end(), kColumnNames[i]) == stored.end())
            sql += std::string("ALTER TABLE stations ADD COLUMN ") + kColumnNames[i] + " " +
                   kColumnDefinitions[i] + ";";
    return sql;
}

// A file written before a field existed lacks its column: it is added with
// the field's definition, whose DEFAULT (or NULL) fills the rows stored
// before. Another process may be adding it at the same moment, so the
// columns are looked at again under the write lock.
Result<void> add_missing_columns(sqlite3* db) {
    ORVANE_TRY_ASSIGN(std::string missing, missing_columns_sql(db));
    if (missing.empty()) return {};
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db));
    ORVANE_TRY_ASSIGN(missing, missing_columns_sql(db));
    ORVANE_TRY(sql::exec(db, missing.c_str()));
    return tx.commit();
}

Result<Cache::DbHandle> open_connection(const std::filesystem::path& path,
                                        std::chrono::milliseconds busy_timeout) {
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Cache::DbHandle db(raw);
    if (rc != SQLITE_OK) return sql::last_error(raw);
    // Another orvane process (the interface beside a search) may hold the
    // lock for a moment: wait for it instead of failing at once.
    sqlite3_busy_timeout(db.get(), static_cast<int>(busy_timeout.count()));
    // The file is read with plain reads, never mapped: a mapped file that
    // shrinks under us (another program truncating it, a read error) would
    // end the process with SIGBUS instead of an error. SQLite's default page
    // cache is kept: a large one costs a page fault for every fresh page,
    // more than a full listing's sort saves by staying in memory.
    static const std::string schema = make_schema();
    ORVANE_TRY(sql::exec(db.get(), schema.c_str()));
    ORVANE_TRY(add_missing_columns(db.get()));
    ORVANE_TRY(sql::exec(db.get(), SongLog::kSchema));
    ORVANE_TRY(sql::exec(db.get(), StationLoudness::kSchema));
    static const std::string triggers = flag_triggers();
    ORVANE_TRY(sql::exec(db.get(), triggers.c_str()));
    // The triggers are for other writers: this connection's rows never
    // match (upsert's rule is the wider one), and testing every row of a
    // large batch would more than double the cost of storing it.
    if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK)
        return sql::last_error(db.get());
    return db;
}

}  // namespace

Result<Cache> Cache::open(const std::filesystem::path& path,
                          std::chrono::milliseconds busy_timeout) {
    auto named = [&](const Error& e) {
        return Error("cannot open station cache " + path.string() + ": " + e.message);
    };
    // SQLite would create a new file world-readable; its journals take the
    // file's mode.
    if (auto made = create_private_file(path); !made) return named(made.error());
    auto db = open_connection(path, busy_timeout);
    if (!db) return named(db.error());
    Cache cache(std::move(*db));
    if (auto purged = cache.purge_excluded(); !purged) return named(purged.error());
    return cache;
}

namespace {

struct PurgeState {
    bool checked = false;  // the file was checked with the triggers in place
    bool pending = false;  // a trigger flagged a row since
};

Result<PurgeState> purge_state(sqlite3* db) {
    ORVANE_TRY_ASSIGN(
        auto stmt, sql::Statement::prepare(db,
                                           "SELECT (SELECT user_version FROM pragma_user_version), "
                                           "EXISTS (SELECT 1 FROM purge_pending)"));
    std::optional<PurgeState> state;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) {
        state = PurgeState{row.integer(0) >= kCheckedVersion, row.integer(1) != 0};
        return false;  // one row
    }));
    if (!state) return Error("no purge state");
    return *state;
}

}  // namespace

Result<void> Cache::purge_excluded() {
    sqlite3* db = db_.get();
    // The common case, nothing flagged, reads two values and writes nothing.
    ORVANE_TRY_ASSIGN(PurgeState state, purge_state(db));
    if (state.checked && !state.pending) return {};
    // Decided under the write lock, so a row another writer adds meanwhile
    // is either seen here or flagged again after this commit.
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db));
    bool needed = true;
    if (!state.checked) {
        // A file from before the triggers: one read of every row decides.
        // The deletes would usually find nothing, yet cost fourteen
        // LOWER/LIKE scans and the rewrite of the index rows.
        ORVANE_TRY_ASSIGN(needed, any_stored_row_excluded(db));
    }
    if (needed) {
        // Index rows without a station are invisible to every read, and
        // upsert removes them, so they are dropped only along with a purge.
        ORVANE_TRY(delete_countries(db));
        ORVANE_TRY(delete_keywords(db));
        ORVANE_TRY(sql::exec(db, kDropOrphanIndexRows));
    }
    ORVANE_TRY(sql::exec(db, "DELETE FROM purge_pending"));
    std::string mark = "PRAGMA user_version = " + std::to_string(kCheckedVersion);
    ORVANE_TRY(sql::exec(db, mark.c_str()));
    return tx.commit();
}

Result<void> Cache::upsert(const std::vector<Station>& stations) {
    sqlite3* db = db_.get();
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db));
    ORVANE_TRY(delete_countries(db));
    ORVANE_TRY(sql::exec(db, kDropOrphanIndexRows));

    // stationuuid is not indexed in the full-text table, so a delete by it
    // would scan the whole table once per station; find each station's index
    // rows once, then delete them by row id. A station whose one index row
    // already holds its name and tags keeps that row: replacing it would
    // leave the same content.
    ORVANE_TRY_ASSIGN(IndexRows index_rows, read_index_rows(db));
    // A directory station never replaces one of the user's own.
    static const std::string upsert_sql = make_upsert("stations.own = 0");
    ORVANE_TRY_ASSIGN(auto insert, sql::Statement::prepare(db, upsert_sql));
    ORVANE_TRY_ASSIGN(auto delete_index, sql::Statement::prepare(db, kDeleteIndexRow));
    ORVANE_TRY_ASSIGN(auto insert_index, sql::Statement::prepare(db, kInsertIndexRow));

    for (const Station& s : stations) {
        if (is_excluded(s)) continue;
        // Only the user makes a station their own, never a reply.
        Station cleared;
        if (s.own != 0) cleared = s, cleared.own = 0;
        ORVANE_TRY(bind_station(insert, s.own != 0 ? cleared : s));
        ORVANE_TRY(insert.run());
        insert.reset();
        if (sqlite3_changes(db) == 0) continue;  // an own station of that id stays as it is

        auto& rows = index_rows.try_emplace(s.stationuuid).first->second;
        if (rows.size() == 1 && rows.front().name == s.name && rows.front().tags == s.tags)
            continue;
        for (const IndexRow& old : rows) {
            ORVANE_TRY(delete_index.bind_int(1, old.rowid));
            ORVANE_TRY(delete_index.run());
            delete_index.reset();
        }
        rows.clear();
        ORVANE_TRY(insert_index.bind_text(1, s.stationuuid));
        ORVANE_TRY(insert_index.bind_text(2, s.name));
        ORVANE_TRY(insert_index.bind_text(3, s.tags));
        ORVANE_TRY(insert_index.run());
        insert_index.reset();
        rows.push_back({sqlite3_last_insert_rowid(db), s.name, s.tags});
    }
    return tx.commit();
}

Result<std::vector<Station>> Cache::search(const SearchQuery& query) {
    std::string sql = std::string("SELECT ") + kColumns + " FROM stations";
    std::vector<std::string> conditions;
    std::vector<std::string> texts;  // text parameters, in order
    std::optional<uint32_t> bitrate;

    if (query.name) {
        std::string fts = name_prefix_query(*query.name);
        if (!fts.empty()) {
            conditions.emplace_back(
                "stationuuid IN (SELECT stationuuid FROM stations_fts WHERE stations_fts MATCH ?)");
            texts.push_back(std::move(fts));
        }
    }
    auto add_text = [&](const std::optional<std::string>& value, const char* condition) {
        if (value && !value->empty()) {
            conditions.emplace_back(condition);
            texts.push_back(*value);
        }
    };
    add_text(query.countrycode, "countrycode = ?");
    add_text(query.language, "language = ?");
    add_text(query.codec, "codec = ?");
    if (query.tag && !query.tag->empty()) {
        conditions.emplace_back("tags LIKE ?");
        texts.push_back("%" + *query.tag + "%");
    }
    if (query.bitrate_min) {
        conditions.emplace_back("bitrate >= ?");
        bitrate = query.bitrate_min;
    }
    for (size_t i = 0; i < conditions.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += conditions[i];
    }
    sql += " ORDER BY name";

    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(db_.get(), sql));
    int index = 1;
    for (const std::string& t : texts) ORVANE_TRY(stmt.bind_text(index++, t));
    if (bitrate) ORVANE_TRY(stmt.bind_int(index, *bitrate));
    return read_all(stmt);
}

Result<std::vector<Station>> Cache::search_name(const std::string& fts_query) {
    return collect([&](const StationVisitor& visit) { return each_by_name(fts_query, visit); });
}

Result<void> Cache::each_by_name(const std::string& fts_query, const StationVisitor& visit) {
    std::string sql =
        std::string("SELECT ") + kColumns +
        " FROM stations WHERE stationuuid IN "
        "(SELECT stationuuid FROM stations_fts WHERE stations_fts MATCH ?1) ORDER BY name";
    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(db_.get(), sql));
    ORVANE_TRY(stmt.bind_text(1, fts_query));
    return visit_all(stmt, visit);
}

Result<std::vector<Station>> Cache::list_all() {
    return collect([&](const StationVisitor& visit) { return each_station(visit); });
}

Result<void> Cache::each_station(const StationVisitor& visit) {
    ORVANE_TRY_ASSIGN(auto stmt,
                      sql::Statement::prepare(db_.get(), std::string("SELECT ") + kColumns +
                                                             " FROM stations ORDER BY name"));
    return visit_all(stmt, visit);
}

Result<std::optional<Station>> Cache::get_by_uuid(const std::string& uuid) {
    ORVANE_TRY_ASSIGN(
        auto stmt, sql::Statement::prepare(db_.get(), std::string("SELECT ") + kColumns +
                                                          " FROM stations WHERE stationuuid = ?1"));
    ORVANE_TRY(stmt.bind_text(1, uuid));
    ORVANE_TRY_ASSIGN(std::vector<Station> rows, read_all(stmt));
    if (rows.empty()) return std::optional<Station>();
    return std::optional<Station>(std::move(rows.front()));
}

SongLog Cache::song_log() { return SongLog(db_.get()); }
StationLoudness Cache::loudness() { return StationLoudness(db_.get()); }

Result<FacetList> Cache::facet_column(std::string_view column, uint32_t limit) {
    // The column name is written into the statement, so only the two facet
    // columns are accepted.
    if (column != "countrycode" && column != "codec")
        return Error("not a facet column: " + std::string(column));
    std::string c(column);
    std::string sql = "SELECT " + c + ", COUNT(*) AS c FROM stations WHERE " + c +
                      " != '' GROUP BY " + c + " ORDER BY c DESC, " + c + " ASC LIMIT ?";
    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(db_.get(), sql));
    ORVANE_TRY(stmt.bind_int(1, limit));
    FacetList out;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) -> Result<void> {
        ORVANE_TRY_ASSIGN(std::string_view value, text_column(row, 0));
        out.emplace_back(std::string(value), static_cast<uint32_t>(row.integer(1)));
        return {};
    }));
    return out;
}

Result<Facets> Cache::facets(uint32_t limit) {
    Facets f;
    ORVANE_TRY_ASSIGN(f.countries, facet_column("countrycode", limit));
    ORVANE_TRY_ASSIGN(f.codecs, facet_column("codec", limit));

    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(
                                     db_.get(), "SELECT tags FROM stations WHERE tags != ''"));
    std::unordered_map<std::string, uint32_t> counts;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) -> Result<void> {
        ORVANE_TRY_ASSIGN(std::string_view rest, text_column(row, 0));
        for (;;) {
            size_t comma = rest.find(',');
            std::string_view piece = text::trim(rest.substr(0, comma));
            if (!piece.empty()) ++counts[std::string(piece)];
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return {};
    }));
    f.tags.assign(counts.begin(), counts.end());
    std::sort(f.tags.begin(), f.tags.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    if (f.tags.size() > limit) f.tags.resize(limit);
    return f;
}

}  // namespace orvane::catalog

namespace orvane::catalog {

namespace {

// "INSERT INTO stations (columns) VALUES (?1, ?2, ...)": a new row only.
std::string make_insert() {
    std::string values;
    for (int i = 0; i < kColumnCount; ++i) values += (i > 0 ? ", ?" : "?") + std::to_string(i + 1);
    return std::string("INSERT INTO stations (") + kColumns + ") VALUES (" + values + ")";
}

Result<void> insert_index_row(sqlite3* db, const Station& s) {
    ORVANE_TRY_ASSIGN(auto insert, sql::Statement::prepare(db, kInsertIndexRow));
    ORVANE_TRY(insert.bind_text(1, s.stationuuid));
    ORVANE_TRY(insert.bind_text(2, s.name));
    ORVANE_TRY(insert.bind_text(3, s.tags));
    return insert.run();
}

// One station's index rows; a scan of the index, fine for one station.
Result<void> delete_index_rows(sqlite3* db, const std::string& uuid) {
    ORVANE_TRY_ASSIGN(
        auto del, sql::Statement::prepare(db, "DELETE FROM stations_fts WHERE stationuuid = ?1"));
    ORVANE_TRY(del.bind_text(1, uuid));
    return del.run();
}

Result<bool> is_own_row(sqlite3* db, const std::string& uuid) {
    ORVANE_TRY_ASSIGN(
        auto stmt,
        sql::Statement::prepare(db, "SELECT 1 FROM stations WHERE stationuuid = ?1 AND own != 0"));
    ORVANE_TRY(stmt.bind_text(1, uuid));
    return stmt.step();
}

}  // namespace

Result<void> Cache::add_own(const std::vector<Station>& stations,
                            const std::function<Result<void>()>& before_commit) {
    sqlite3* db = db_.get();
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db));
    static const std::string insert_sql = make_insert();
    ORVANE_TRY_ASSIGN(auto insert, sql::Statement::prepare(db, insert_sql));
    ORVANE_TRY_ASSIGN(auto insert_index, sql::Statement::prepare(db, kInsertIndexRow));
    for (const Station& given : stations) {
        Station s = given;
        s.own = 1;
        ORVANE_TRY(bind_station(insert, s));
        ORVANE_TRY(insert.run());
        insert.reset();
        ORVANE_TRY(insert_index.bind_text(1, s.stationuuid));
        ORVANE_TRY(insert_index.bind_text(2, s.name));
        ORVANE_TRY(insert_index.bind_text(3, s.tags));
        ORVANE_TRY(insert_index.run());
        insert_index.reset();
    }
    if (before_commit) ORVANE_TRY(before_commit());
    return tx.commit();
}

Result<void> Cache::update_own(const Station& given) {
    sqlite3* db = db_.get();
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db));
    ORVANE_TRY_ASSIGN(bool own, is_own_row(db, given.stationuuid));
    if (!own) return Error("no own station with id " + given.stationuuid.substr(0, 64));
    Station s = given;
    s.own = 1;
    static const std::string upsert_sql = make_upsert("stations.own != 0");
    ORVANE_TRY_ASSIGN(auto update, sql::Statement::prepare(db, upsert_sql));
    ORVANE_TRY(bind_station(update, s));
    ORVANE_TRY(update.run());
    ORVANE_TRY(delete_index_rows(db, s.stationuuid));
    ORVANE_TRY(insert_index_row(db, s));
    return tx.commit();
}

Result<bool> Cache::remove_own(const std::string& uuid) {
    sqlite3* db = db_.get();
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db));
    ORVANE_TRY_ASSIGN(
        auto del,
        sql::Statement::prepare(db, "DELETE FROM stations WHERE stationuuid = ?1 AND own != 0"));
    ORVANE_TRY(del.bind_text(1, uuid));
    ORVANE_TRY(del.run());
    if (sqlite3_changes(db) == 0) return false;
    ORVANE_TRY(delete_index_rows(db, uuid));
    ORVANE_TRY(tx.commit());
    return true;
}

Result<std::unordered_map<std::string, std::vector<std::string>>> Cache::url_index() {
    ORVANE_TRY_ASSIGN(
        auto stmt, sql::Statement::prepare(db_.get(),
                                           "SELECT stationuuid, url, url_resolved FROM stations "
                                           "WHERE url != '' OR url_resolved != '' ORDER BY name"));
    std::unordered_map<std::string, std::vector<std::string>> index;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) -> Result<void> {
        ORVANE_TRY_ASSIGN(std::string_view uuid, text_column(row, 0));
        std::string id(uuid);
        for (int col : {1, 2}) {
            std::string_view url = row.text(col).value_or(std::string_view());
            if (url.empty()) continue;
            auto& ids = index[std::string(url)];
            if (ids.empty() || ids.back() != id) ids.push_back(id);
        }
        return {};
    }));
    return index;
}

Result<std::optional<std::string>> Cache::vote_day(const std::string& uuid) {
    ORVANE_TRY_ASSIGN(auto stmt, sql::Statement::prepare(
                                     db_.get(), "SELECT day FROM votes WHERE stationuuid = ?1"));
    ORVANE_TRY(stmt.bind_text(1, uuid));
    std::optional<std::string> day;
    ORVANE_TRY(stmt.each_row([&](const sql::Row& row) {
        day = std::string(row.text(0).value_or(std::string_view()));
        return false;
    }));
    return day;
}

Result<void> Cache::record_vote(const std::string& uuid, const std::string& day) {
    sqlite3* db = db_.get();
    ORVANE_TRY_ASSIGN(auto tx, sql::Transaction::begin(db));
    ORVANE_TRY_ASSIGN(auto forget, sql::Statement::prepare(db, "DELETE FROM votes WHERE day < ?1"));
    ORVANE_TRY(forget.bind_text(1, day));
    ORVANE_TRY(forget.run());
    ORVANE_TRY_ASSIGN(auto note, sql::Statement::prepare(
                                     db,
                                     "INSERT INTO votes (stationuuid, day) VALUES (?1, ?2) "
                                     "ON CONFLICT(stationuuid) DO UPDATE SET day = excluded.day"));
    ORVANE_TRY(note.bind_text(1, uuid));
    ORVANE_TRY(note.bind_text(2, day));
    ORVANE_TRY(note.run());
    return tx.commit();
}

}  // namespace orvane::catalog
