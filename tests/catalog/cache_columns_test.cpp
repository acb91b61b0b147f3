// A cache file written by an older orvane, with fewer station fields, opened
// by this one: the missing columns are added, the stored rows get the new
// fields' defaults, and the file takes every field from then on.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "core/catalog/cache.hpp"
#include "tests/catalog/raw_sql.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;
using orvane::testing::TempDir;

namespace {

using test::exec_raw;

// The stations table's column names, lower-cased.
std::set<std::string> columns(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    std::set<std::string> out;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT lower(name) FROM pragma_table_info('stations')", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

const std::set<std::string> kAllColumns = {"stationuuid", "name",     "url_resolved", "countrycode",
                                           "language",    "tags",     "codec",        "bitrate",
                                           "geo_lat",     "geo_long", "url",          "own"};

Station full_station() {
    Station s;
    s.stationuuid = "new";
    s.name = "New Station";
    s.url_resolved = "http://127.0.0.1/new";
    s.countrycode = "AT";
    s.language = "german";
    s.tags = "jazz,live";
    s.codec = "AAC";
    s.bitrate = 96;
    s.geo_lat = 48.2;
    s.geo_long = 16.4;
    return s;
}

}  // namespace

TEST(CacheColumns, OpenAddsTheFieldsAnOlderFileLacks) {
    struct Case {
        const char* what;
        const char* table;  // the older stations table
        Station stored;     // what the row inserted below reads as afterwards
    };
    Station minimal;
    minimal.stationuuid = "old";
    minimal.name = "Old Station";
    Station partial = minimal;
    partial.countrycode = "DE";
    partial.bitrate = 128;
    partial.geo_lat = 52.5;
    const Case cases[] = {
        {"only the key and the name",
         "CREATE TABLE stations (stationuuid TEXT PRIMARY KEY, name TEXT NOT NULL);"
         "INSERT INTO stations VALUES ('old', 'Old Station');",
         minimal},
        // Another order and another letter case: names are matched, not
        // positions, and SQLite's names are case-blind.
        {"some fields, reordered, mixed case",
         "CREATE TABLE stations (Name TEXT NOT NULL, GEO_LAT REAL, stationuuid TEXT PRIMARY "
         "KEY, CountryCode TEXT NOT NULL DEFAULT '', bitrate INTEGER NOT NULL DEFAULT 0);"
         "INSERT INTO stations VALUES ('Old Station', 52.5, 'old', 'DE', 128);",
         partial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "stations.db";
        exec_raw(path, c.table);
        {
            auto cache = Cache::open(path);
            ASSERT_TRUE(cache.ok()) << cache.error().message;
            auto old = cache->get_by_uuid("old");
            ASSERT_TRUE(old.ok()) << old.error().message;
            EXPECT_EQ(*old, c.stored);
            ASSERT_TRUE(cache->upsert({full_station()}).ok());
        }
        EXPECT_EQ(columns(path), kAllColumns);
        // Opened again: nothing is missing any more, and every field of the
        // new row was kept.
        auto cache = Cache::open(path);
        ASSERT_TRUE(cache.ok()) << cache.error().message;
        auto all = cache->list_all();
        ASSERT_TRUE(all.ok()) << all.error().message;
        ASSERT_EQ(all->size(), 2u);
        auto added = cache->get_by_uuid("new");
        ASSERT_TRUE(added.ok());
        EXPECT_EQ(*added, full_station());
    }
}

// A column that cannot be added to stored rows (the name has no default)
// means the file is not a station cache this program can use: opening fails
// and says which file, instead of reading rows without names.
TEST(CacheColumns, OpenFailsWhenARequiredColumnCannotBeAdded) {
    TempDir dir;
    const auto path = dir / "stations.db";
    exec_raw(path,
             "CREATE TABLE stations (stationuuid TEXT PRIMARY KEY, url_resolved TEXT);"
             "INSERT INTO stations VALUES ('old', 'http://127.0.0.1/');");
    auto cache = Cache::open(path);
    ASSERT_FALSE(cache.ok());
    EXPECT_NE(cache.error().message.find(path.string()), std::string::npos)
        << cache.error().message;
    // Nothing was half added: the failed change was rolled back.
    EXPECT_EQ(columns(path), (std::set<std::string>{"stationuuid", "url_resolved"}));
}
