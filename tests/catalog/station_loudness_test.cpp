// The stations' learned loudness over a real SQLite file: what is stored
// comes back after the file is opened again, bad figures are refused on
// the way in and skipped on the way out, the row cap, and an older cache
// file gaining the table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/catalog/cache.hpp"
#include "tests/catalog/raw_sql.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::catalog {
namespace {

using testing::TempDir;

using test::exec_raw;

TEST(StationLoudnessFile, LearnedFiguresSurviveOpeningAgainAndAnOldFileGainsTheTable) {
    TempDir dir;
    const auto path = dir.path() / "stations.db";
    exec_raw(path, "CREATE TABLE stations (stationuuid TEXT PRIMARY KEY, name TEXT);");
    {
        auto cache = Cache::open(path);
        ASSERT_TRUE(cache) << cache.error().message;
        StationLoudness table = cache->loudness();
        ASSERT_TRUE(table.store("a", {-23.5f, 40.0f}, 100));
        ASSERT_TRUE(table.store("b", {-9.0f, 12.0f}, 101));
        ASSERT_TRUE(table.store("a", {-22.0f, 80.0f}, 102)) << "a later reading replaces";
    }
    auto cache = Cache::open(path);
    ASSERT_TRUE(cache) << cache.error().message;
    auto all = cache->loudness().load();
    ASSERT_TRUE(all) << all.error().message;
    LoudnessMap want = {{"a", {-22.0f, 80.0f}}, {"b", {-9.0f, 12.0f}}};
    EXPECT_EQ(*all, want);
    auto a = cache->loudness().get("a");
    ASSERT_TRUE(a && *a);
    EXPECT_EQ(**a, (LearnedLoudness{-22.0f, 80.0f}));
    auto none = cache->loudness().get("nobody");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(StationLoudnessFile, ImplausibleFiguresAreRefusedAndSkipped) {
    TempDir dir;
    auto cache = Cache::open(dir.path() / "stations.db");
    ASSERT_TRUE(cache);
    StationLoudness table = cache->loudness();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf, -90.0f, 3.0f})
        EXPECT_FALSE(table.store("x", {bad, 10.0f}, 1)) << bad;
    EXPECT_FALSE(table.store("", {-20.0f, 10.0f}, 1)) << "no id";
    // A file another program wrote: its rows are only taken when sound.
    exec_raw(dir.path() / "stations.db",
             "INSERT INTO station_loudness VALUES ('loud', 12.0, 5, 1), ('text', 'abc', 5, 1), "
             "('', -20.0, 5, 1), ('ok', -20.0, 5, 1);");
    auto all = table.load();
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(*all, (LoudnessMap{{"ok", {-20.0f, 5.0f}}}));
}

TEST(StationLoudnessFile, KeepsTheNewestRowsUpToItsCap) {
    TempDir dir;
    const auto path = dir.path() / "stations.db";
    auto cache = Cache::open(path);
    ASSERT_TRUE(cache);
    exec_raw(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(StationLoudness::kMaxRows) +
                       ") INSERT INTO station_loudness SELECT 'old-' || i, -20.0, 5, i FROM n");
    ASSERT_TRUE(cache->loudness().store("newest", {-18.0f, 30.0f}, 1000000));
    auto all = cache->loudness().load();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), StationLoudness::kMaxRows);
    EXPECT_TRUE(all->contains("newest"));
    EXPECT_FALSE(all->contains("old-1")) << "the oldest row went";
    EXPECT_TRUE(all->contains("old-2"));
}

}  // namespace
}  // namespace orvane::catalog
