#include "core/catalog/cache.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/catalog/sqlite.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS stations ("
    "stationuuid TEXT PRIMARY KEY,"
    "name TEXT NOT NULL,"
    "url_resolved TEXT NOT NULL DEFAULT '',"
    "countrycode TEXT NOT NULL DEFAULT '',"
    "language TEXT NOT NULL DEFAULT '',"
    "tags TEXT NOT NULL DEFAULT '',"
    "codec TEXT NOT NULL DEFAULT '',"
    "bitrate INTEGER NOT NULL DEFAULT 0,"
    "geo_lat REAL,"
    "geo_long REAL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS stations_fts USING fts5("
    "stationuuid UNINDEXED, name, tags);"
    "CREATE TABLE IF NOT EXISTS purge_pending (one INTEGER PRIMARY KEY CHECK (one = 1));";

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
        out += "CREATE TRIGGER IF NOT EXISTS " + name + " AFTER " + event +
               " ON stations WHEN EXISTS (SELECT 1 FROM (SELECT LOWER(COALESCE(NEW.name, '') || ' ' "
               "|| COALESCE(NEW.tags, '')) AS text) WHERE " +
               when + ") BEGIN INSERT OR IGNORE INTO purge_pending VALUES (1); END;";
    }
    return out;
}

constexpr const char* kColumns =
    "stationuuid, name, url_resolved, countrycode, language, tags, codec, bitrate, geo_lat, "
    "geo_long";

constexpr const char* kDeleteCountry = "DELETE FROM stations WHERE countrycode = ?1";
constexpr const char* kDeleteKeyword =
    "DELETE FROM stations WHERE LOWER(name) LIKE ?1 OR LOWER(tags) LIKE ?1";
constexpr const char* kDropOrphanIndexRows =
    "DELETE FROM stations_fts WHERE stationuuid NOT IN (SELECT stationuuid FROM stations)";
constexpr const char* kUpsertStation =
    "INSERT INTO stations (stationuuid, name, url_resolved, countrycode, language, tags, codec, "
    "bitrate, geo_lat, geo_long) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(stationuuid) DO UPDATE SET name = excluded.name, "
    "url_resolved = excluded.url_resolved, countrycode = excluded.countrycode, "
    "language = excluded.language, tags = excluded.tags, codec = excluded.codec, "
    "bitrate = excluded.bitrate, geo_lat = excluded.geo_lat, geo_long = excluded.geo_long";
constexpr const char* kIndexRows = "SELECT rowid, stationuuid, name, tags FROM stations_fts";
constexpr const char* kDeleteIndexRow = "DELETE FROM stations_fts WHERE rowid = ?1";
constexpr const char* kInsertIndexRow =
    "INSERT INTO stations_fts (stationuuid,name,tags) VALUES (?1,?2,?3)";

const char* kColumnNames[] = {"stationuuid", "name",  "url_resolved", "countrycode", "language",
                              "tags",        "codec", "bitrate",      "geo_lat",     "geo_long"};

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
    return Error("invalid column type " + std::string(type_name(type)) + " at index: " +
                 std::to_string(col) + ", name: " + kColumnNames[col]);
}

// Reads a TEXT column into `out`, reusing its storage.
Result<void> read_text(sqlite3_stmt* stmt, int col, std::string& out) {
    int type = sqlite3_column_type(stmt, col);
    if (type != SQLITE_TEXT) return column_type_error(col, type);
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    out.assign(p, static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
    return {};
}

Result<std::string> text_column(sqlite3_stmt* stmt, int col) {
    std::string out;
    if (auto r = read_text(stmt, col, out); !r) return r.error();
    return out;
}

Result<std::optional<double>> real_column(sqlite3_stmt* stmt, int col) {
    int type = sqlite3_column_type(stmt, col);
    if (type == SQLITE_NULL) return std::optional<double>();
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return column_type_error(col, type);
    return std::optional<double>(sqlite3_column_double(stmt, col));
}

// Maps the ten columns of the current row onto `s`. Assigning into the
// same Station row after row reuses its strings' storage.
Result<void> read_station(sqlite3_stmt* stmt, Station& s) {
    std::string* texts[] = {&s.stationuuid, &s.name, &s.url_resolved, &s.countrycode,
                            &s.language,    &s.tags, &s.codec};
    for (int col = 0; col < 7; ++col) {
        if (auto r = read_text(stmt, col, *texts[col]); !r) return r;
    }
    int type = sqlite3_column_type(stmt, 7);
    if (type != SQLITE_INTEGER) return column_type_error(7, type);
    int64_t bitrate = sqlite3_column_int64(stmt, 7);
    if (bitrate < 0 || bitrate > std::numeric_limits<uint32_t>::max())
        return Error("integer " + std::to_string(bitrate) + " out of range at index: 7, name: bitrate");
    s.bitrate = static_cast<uint32_t>(bitrate);
    auto lat = real_column(stmt, 8);
    if (!lat) return lat.error();
    auto lon = real_column(stmt, 9);
    if (!lon) return lon.error();
    s.geo_lat = *lat;
    s.geo_long = *lon;
    return {};
}

Result<void> visit_all(sql::Statement& stmt, const StationVisitor& visit) {
    Station station;
    for (;;) {
        auto more = stmt.step();
        if (!more) return more.error();
        if (!*more) return {};
        if (auto r = read_station(stmt.get(), station); !r) return r;
        visit(station);
    }
}

// Every station a listing visits, as a list: `each` runs the listing with
// the visitor it is given.
template <class Each>
Result<std::vector<Station>> collect(Each each) {
    std::vector<Station> out;
    auto done = each([&](const Station& s) { out.push_back(s); });
    if (!done) return done.error();
    return out;
}

Result<std::vector<Station>> read_all(sql::Statement& stmt) {
    return collect([&](const StationVisitor& visit) { return visit_all(stmt, visit); });
}

Result<void> delete_countries(sqlite3* db) {
    auto del = sql::Statement::prepare(db, kDeleteCountry);
    if (!del) return del.error();
    for (const char* code : kExcludedCountries) {
        if (auto r = del->bind_text(1, code); !r) return r;
        if (auto r = del->run(); !r) return r;
        del->reset();
    }
    return {};
}

Result<void> delete_keywords(sqlite3* db) {
    auto del = sql::Statement::prepare(db, kDeleteKeyword);
    if (!del) return del.error();
    for (const char* keyword : kExcludedKeywords) {
        std::string pattern = "%" + std::string(keyword) + "%";
        if (auto r = del->bind_text(1, pattern); !r) return r;
        if (auto r = del->run(); !r) return r;
        del->reset();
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

std::string column_string(sqlite3_stmt* stmt, int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

Result<IndexRows> read_index_rows(sqlite3* db) {
    auto stmt = sql::Statement::prepare(db, kIndexRows);
    if (!stmt) return stmt.error();
    IndexRows rows;
    for (;;) {
        auto more = stmt->step();
        if (!more) return more.error();
        if (!*more) return rows;
        sqlite3_stmt* row = stmt->get();
        rows[column_string(row, 1)].push_back(
            {sqlite3_column_int64(row, 0), column_string(row, 2), column_string(row, 3)});
    }
}

Result<void> bind_station(sql::Statement& stmt, const Station& s) {
    const std::string* texts[] = {&s.stationuuid, &s.name, &s.url_resolved, &s.countrycode,
                                  &s.language,    &s.tags, &s.codec};
    for (int i = 0; i < 7; ++i) {
        if (auto r = stmt.bind_text(i + 1, *texts[i]); !r) return r;
    }
    if (auto r = stmt.bind_int(8, s.bitrate); !r) return r;
    if (auto r = stmt.bind_double(9, s.geo_lat); !r) return r;
    return stmt.bind_double(10, s.geo_long);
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
    auto stmt = sql::Statement::prepare(db, "SELECT countrycode, name, tags FROM stations");
    if (!stmt) return stmt.error();
    for (;;) {
        auto more = stmt->step();
        if (!more) return more.error();
        if (!*more) return false;
        sqlite3_stmt* row = stmt->get();
        auto column = [row](int col) {
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, col));
            // LOWER(NULL) LIKE ... is NULL: such a value never matches.
            return p == nullptr ? std::optional<std::string_view>()
                                : std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(row, col)));
        };
        auto cc = column(0);
        auto name = column(1);
        auto tags = column(2);
        if (cc && (*cc == "RU" || *cc == "BY")) return true;
        if (name && has_keyword_ascii_folded(*name)) return true;
        if (tags && has_keyword_ascii_folded(*tags)) return true;
    }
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
    if (auto r = sql::exec(db.get(), kSchema); !r) return r.error();
    static const std::string triggers = flag_triggers();
    if (auto r = sql::exec(db.get(), triggers.c_str()); !r) return r.error();
    // The triggers are for other writers: this connection's rows never
    // match (upsert's rule is the wider one), and testing every row of a
    // large batch would more than double the cost of storing it.
    if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK)
        return sql::last_error(db.get());
    return db;
}

}  // namespace

Result<Cache> Cache::open(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    auto named = [&](const Error& e) {
        return Error("cannot open station cache " + path.string() + ": " + e.message);
    };
    auto db = open_connection(path, busy_timeout);
    if (!db) return named(db.error());
    Cache cache(std::move(*db));
    if (auto r = cache.purge_excluded(); !r) return named(r.error());
    return cache;
}

namespace {

struct PurgeState {
    bool checked = false;  // the file was checked with the triggers in place
    bool pending = false;  // a trigger flagged a row since
};

Result<PurgeState> purge_state(sqlite3* db) {
    auto stmt = sql::Statement::prepare(
        db, "SELECT (SELECT user_version FROM pragma_user_version), EXISTS (SELECT 1 FROM purge_pending)");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) return Error("no purge state");
    return PurgeState{sqlite3_column_int64(stmt->get(), 0) >= kCheckedVersion,
                      sqlite3_column_int64(stmt->get(), 1) != 0};
}

}  // namespace

Result<void> Cache::purge_excluded() {
    sqlite3* db = db_.get();
    // The common case, nothing flagged, reads two values and writes nothing.
    auto state = purge_state(db);
    if (!state) return state.error();
    if (state->checked && !state->pending) return {};
    // Decided under the write lock, so a row another writer adds meanwhile
    // is either seen here or flagged again after this commit.
    auto tx = sql::Transaction::begin(db);
    if (!tx) return tx.error();
    bool needed = true;
    if (!state->checked) {
        // A file from before the triggers: one read of every row decides.
        // The deletes would usually find nothing, yet cost fourteen
        // LOWER/LIKE scans and the rewrite of the index rows.
        auto any = any_stored_row_excluded(db);
        if (!any) return any.error();
        needed = *any;
    }
    if (needed) {
        // Index rows without a station are invisible to every read, and
        // upsert removes them, so they are dropped only along with a purge.
        if (auto r = delete_countries(db); !r) return r;
        if (auto r = delete_keywords(db); !r) return r;
        if (auto r = sql::exec(db, kDropOrphanIndexRows); !r) return r;
    }
    if (auto r = sql::exec(db, "DELETE FROM purge_pending"); !r) return r;
    std::string mark = "PRAGMA user_version = " + std::to_string(kCheckedVersion);
    if (auto r = sql::exec(db, mark.c_str()); !r) return r;
    return tx->commit();
}

Result<void> Cache::upsert(const std::vector<Station>& stations) {
    sqlite3* db = db_.get();
    auto tx = sql::Transaction::begin(db);
    if (!tx) return tx.error();
    if (auto r = delete_countries(db); !r) return r;
    if (auto r = sql::exec(db, kDropOrphanIndexRows); !r) return r;

    // stationuuid is not indexed in the full-text table, so a delete by it
    // would scan the whole table once per station; find each station's index
    // rows once, then delete them by row id. A station whose one index row
    // already holds its name and tags keeps that row: replacing it would
    // leave the same content.
    auto index_rows = read_index_rows(db);
    if (!index_rows) return index_rows.error();
    auto insert = sql::Statement::prepare(db, kUpsertStation);
    if (!insert) return insert.error();
    auto delete_index = sql::Statement::prepare(db, kDeleteIndexRow);
    if (!delete_index) return delete_index.error();
    auto insert_index = sql::Statement::prepare(db, kInsertIndexRow);
    if (!insert_index) return insert_index.error();

    for (const Station& s : stations) {
        if (is_excluded(s)) continue;
        if (auto r = bind_station(*insert, s); !r) return r;
        if (auto r = insert->run(); !r) return r;
        insert->reset();

        auto& rows = index_rows->try_emplace(s.stationuuid).first->second;
        if (rows.size() == 1 && rows.front().name == s.name && rows.front().tags == s.tags) continue;
        for (const IndexRow& old : rows) {
            if (auto r = delete_index->bind_int(1, old.rowid); !r) return r;
            if (auto r = delete_index->run(); !r) return r;
            delete_index->reset();
        }
        rows.clear();
        if (auto r = insert_index->bind_text(1, s.stationuuid); !r) return r;
        if (auto r = insert_index->bind_text(2, s.name); !r) return r;
        if (auto r = insert_index->bind_text(3, s.tags); !r) return r;
        if (auto r = insert_index->run(); !r) return r;
        insert_index->reset();
        rows.push_back({sqlite3_last_insert_rowid(db), s.name, s.tags});
    }
    return tx->commit();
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

    auto stmt = sql::Statement::prepare(db_.get(), sql);
    if (!stmt) return stmt.error();
    int index = 1;
    for (const std::string& t : texts) {
        if (auto r = stmt->bind_text(index++, t); !r) return r.error();
    }
    if (bitrate) {
        if (auto r = stmt->bind_int(index, *bitrate); !r) return r.error();
    }
    return read_all(*stmt);
}

Result<std::vector<Station>> Cache::search_name(const std::string& fts_query) {
    return collect([&](const StationVisitor& visit) { return each_by_name(fts_query, visit); });
}

Result<void> Cache::each_by_name(const std::string& fts_query, const StationVisitor& visit) {
    std::string sql =
        "SELECT s.stationuuid, s.name, s.url_resolved, s.countrycode, s.language, s.tags, "
        "s.codec, s.bitrate, s.geo_lat, s.geo_long FROM stations s WHERE s.stationuuid IN "
        "(SELECT stationuuid FROM stations_fts WHERE stations_fts MATCH ?1) ORDER BY s.name";
    auto stmt = sql::Statement::prepare(db_.get(), sql);
    if (!stmt) return stmt.error();
    if (auto r = stmt->bind_text(1, fts_query); !r) return r;
    return visit_all(*stmt, visit);
}

Result<std::vector<Station>> Cache::list_all() {
    return collect([&](const StationVisitor& visit) { return each_station(visit); });
}

Result<void> Cache::each_station(const StationVisitor& visit) {
    auto stmt = sql::Statement::prepare(
        db_.get(), std::string("SELECT ") + kColumns + " FROM stations ORDER BY name");
    if (!stmt) return stmt.error();
    return visit_all(*stmt, visit);
}

Result<std::optional<Station>> Cache::get_by_uuid(const std::string& uuid) {
    auto stmt = sql::Statement::prepare(
        db_.get(), std::string("SELECT ") + kColumns + " FROM stations WHERE stationuuid = ?1");
    if (!stmt) return stmt.error();
    if (auto r = stmt->bind_text(1, uuid); !r) return r.error();
    auto rows = read_all(*stmt);
    if (!rows) return rows.error();
    if (rows->empty()) return std::optional<Station>();
    return std::optional<Station>(std::move(rows->front()));
}

Result<FacetList> Cache::facet_column(std::string_view column, uint32_t limit) {
    // The column name is written into the statement, so only the two facet
    // columns are accepted.
    if (column != "countrycode" && column != "codec")
        return Error("not a facet column: " + std::string(column));
    std::string c(column);
    std::string sql = "SELECT " + c + ", COUNT(*) AS c FROM stations WHERE " + c + " != '' GROUP BY " +
                      c + " ORDER BY c DESC, " + c + " ASC LIMIT ?";
    auto stmt = sql::Statement::prepare(db_.get(), sql);
    if (!stmt) return stmt.error();
    if (auto r = stmt->bind_int(1, limit); !r) return r.error();
    FacetList out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return more.error();
        if (!*more) return out;
        auto value = text_column(stmt->get(), 0);
        if (!value) return value.error();
        out.emplace_back(std::move(*value),
                         static_cast<uint32_t>(sqlite3_column_int64(stmt->get(), 1)));
    }
}

Result<Facets> Cache::facets(uint32_t limit) {
    Facets f;
    auto countries = facet_column("countrycode", limit);
    if (!countries) return countries.error();
    f.countries = std::move(*countries);
    auto codecs = facet_column("codec", limit);
    if (!codecs) return codecs.error();
    f.codecs = std::move(*codecs);

    auto stmt = sql::Statement::prepare(db_.get(), "SELECT tags FROM stations WHERE tags != ''");
    if (!stmt) return stmt.error();
    std::unordered_map<std::string, uint32_t> counts;
    for (;;) {
        auto more = stmt->step();
        if (!more) return more.error();
        if (!*more) break;
        auto tags = text_column(stmt->get(), 0);
        if (!tags) return tags.error();
        std::string_view rest = *tags;
        for (;;) {
            size_t comma = rest.find(',');
            std::string_view piece = text::trim(rest.substr(0, comma));
            if (!piece.empty()) ++counts[std::string(piece)];
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    f.tags.assign(counts.begin(), counts.end());
    std::sort(f.tags.begin(), f.tags.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    if (f.tags.size() > limit) f.tags.resize(limit);
    return f;
}

}  // namespace orvane::catalog
