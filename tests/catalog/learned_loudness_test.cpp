// The loudness learned per station: how a new measurement refines it, and
// how it is kept in the cache file across runs and across file versions.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/cache.hpp"
#include "core/catalog/learned_loudness.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::catalog {
namespace {

using testing::TempDir;

// Runs SQL over a separate connection, past the checks in Cache, to plant rows or old layouts. A
// failed ASSERT here leaves only this helper, so the calling test goes on. The file is created if
// it does not exist yet.
void exec_raw(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // On failure sqlite3_exec allocates the message, which sqlite3_free must release; freeing null
    // does nothing.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

TEST(LearnedLoudness, MergesALearnedLoudnessByTheTimeEachRestsOn) {
    using LL = LearnedLoudness;
    struct Case {
        const char* name;
        std::optional<LL> old;
        LL fresh;
        LL want;
    };
    // The result is the mean weighted by seconds, and the seconds add up. With 540 s at -20 and 60
    // s at -30 that is (-20*540 - 30*60) / 600 = -21. Both the old weight and the stored total
    // stop at 3600, so 10000 s counts as 3600 and an hour at -30 moves the value halfway, to -25.
    // The cap keeps a long history from freezing the value.
    const std::vector<Case> cases = {
        {"first visit", std::nullopt, {-20, 60}, {-20, 60}},
        {"equal weights", LL{-20, 60}, {-30, 60}, {-25, 120}},
        {"long history outweighs a minute", LL{-20, 540}, {-30, 60}, {-21, 600}},
        {"old weight capped at an hour", LL{-20, 10000}, {-30, 3600}, {-25, 3600}},
        {"a measurement of nothing keeps the old", LL{-20, 60}, {-30, 0}, {-20, 60}},
        {"a stored value that is not a number is replaced",
         LL{std::nan(""), 60},
         {-30, 10},
         {-30, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LL got = merge_learned(c.old, c.fresh);
        EXPECT_NEAR(got.lufs, c.want.lufs, 1e-9);
        EXPECT_NEAR(got.seconds, c.want.seconds, 1e-9);
    }
}

TEST(LearnedLoudness, SurvivesReopeningAndIsRefinedEachTime) {
    TempDir dir;
    auto path = dir.path() / "stations.db";
    {
        auto cache = Cache::open(path);
        ASSERT_TRUE(cache);
        // An unknown station is a success holding an empty optional, not an error, so the outer
        // and inner results are checked apart.
        auto none = cache->learned_loudness("a");
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
        ASSERT_TRUE(cache->store_learned_loudness("a", {-30, 60}));
        ASSERT_TRUE(cache->store_learned_loudness("b", {-12, 30}));
        ASSERT_TRUE(cache->store_learned_loudness("a", {-29, 120}));  // replaces
    }
    // The first cache was closed at the end of the block, so these values can come only from the
    // file.
    auto cache = Cache::open(path);
    ASSERT_TRUE(cache);
    auto a = cache->learned_loudness("a");
    ASSERT_TRUE(a);
    // The second store overwrote the first as given. Storing does not merge: a weighted mean would
    // have left 180 seconds here, so a caller wanting one goes through merge_learned first.
    EXPECT_EQ(*a, (LearnedLoudness{-29, 120}));
    auto all = cache->all_learned_loudness();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    // NaN is refused when storing, with a failed result.
    EXPECT_FALSE(cache->store_learned_loudness("c", {std::nan(""), 10}));
}

TEST(LearnedLoudness, AnOlderFileGainsTheTable) {
    TempDir dir;
    auto path = dir.path() / "stations.db";
    // A cache from before the table: stations only.
    exec_raw(path,
             "CREATE TABLE stations (stationuuid TEXT PRIMARY KEY, name TEXT NOT NULL);"
             "INSERT INTO stations VALUES ('old', 'Old Station');");
    // Opening adds what the old file lacks and keeps its rows. The old stations table has just two
    // columns, yet its row must still read back as a Station below.
    auto cache = Cache::open(path);
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->store_learned_loudness("old", {-25, 40}));
    auto stored = cache->learned_loudness("old");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (LearnedLoudness{-25, 40}));
    auto station = cache->get_by_uuid("old");
    ASSERT_TRUE(station);
    EXPECT_TRUE(*station);
}

TEST(LearnedLoudness, RowsWrittenBadlyByAnotherProgramAreIgnored) {
    TempDir dir;
    auto path = dir.path() / "stations.db";
    // Opened and closed again at once, just to create the tables that the raw SQL fills.
    ASSERT_TRUE(Cache::open(path));
    exec_raw(path,
             "INSERT INTO station_loudness VALUES ('text', 'loud', 10, 1);"
             "INSERT INTO station_loudness VALUES ('absurd', 400.0, 10, 2);"
             "INSERT INTO station_loudness VALUES ('no time', -20.0, 0, 3);"
             "INSERT INTO station_loudness VALUES ('fine', -20.0, 10, 4);");
    auto cache = Cache::open(path);
    ASSERT_TRUE(cache);
    // Text in place of a number, a loudness far out of range and a duration of zero each read as
    // "nothing learned", not as an error, so one bad row does not make lookups fail.
    for (const char* uuid : {"text", "absurd", "no time"}) {
        auto got = cache->learned_loudness(uuid);
        ASSERT_TRUE(got);
        EXPECT_FALSE(*got) << uuid;
    }
    // The full listing has to leave out the same rows as the single lookup.
    auto all = cache->all_learned_loudness();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front().first, "fine");
}

TEST(LearnedLoudness, KeepsOnlyTheStationsStoredLast) {
    TempDir dir;
    auto path = dir.path() / "stations.db";
    ASSERT_TRUE(Cache::open(path));
    // A full table, stored in order s1 .. sN, written at once.
    exec_raw(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(Cache::kLearnedLoudnessRows) +
                       ") INSERT INTO station_loudness SELECT 's' || i, -20.0, 10.0, i FROM n;");
    // The table is now exactly at its limit, so each station not yet in it pushes one out.
    auto cache = Cache::open(path);
    ASSERT_TRUE(cache);
    for (const char* uuid : {"new1", "s1", "new2"})
        ASSERT_TRUE(cache->store_learned_loudness(uuid, {-20, 10}));
    auto all = cache->all_learned_loudness();
    ASSERT_TRUE(all);
    // Three stores later the count is unchanged.
    EXPECT_EQ(all->size(), static_cast<size_t>(Cache::kLearnedLoudnessRows));
    // Each store drops the oldest: s1 (stored anew right after), s2, s3.
    for (const char* uuid : {"s1", "s4", "new1", "new2"}) {
        auto got = cache->learned_loudness(uuid);
        ASSERT_TRUE(got);
        EXPECT_TRUE(*got) << uuid;
    }
    // s1 was pushed out first and then counted as new when stored again, so its return cost s2 its
    // place and new2 cost s3 its own. s4 is the oldest row left.
    for (const char* uuid : {"s2", "s3"}) {
        auto got = cache->learned_loudness(uuid);
        ASSERT_TRUE(got);
        EXPECT_FALSE(*got) << uuid;
    }
}

}  // namespace
}  // namespace orvane::catalog
