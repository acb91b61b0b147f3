// The song log over a real SQLite file: the fold rules run as sequences of
// what was heard at given times, the listing's filters, the retention and an
// older cache file gaining the table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/catalog/cache.hpp"
#include "core/catalog/song_log.hpp"
#include "tests/catalog/raw_sql.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::catalog {
namespace {

using namespace std::chrono_literals;
using song_log::Millis;
using song_log::Time;
using testing::TempDir;

// An arbitrary fixed "now": 2024-03-01 00:00:00 UTC.
const Time kT0 = Time(std::chrono::seconds(1709251200));

// Takes seconds as a double so that cases can write 4.9 or a negative offset. The cast truncates
// to whole ticks of Time, and at(-3600) is one hour before kT0.
Time at(double seconds) {
    return kT0 + std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(seconds));
}

// The URL is derived from the station id unless one is given, so two calls with the same title and
// station compare equal as a HeardSong. The station's name becomes "Station " plus the id, which
// is the text the search case for a station's name matches.
HeardSong song(std::string title, std::string station = "st-1", std::string url = "") {
    return HeardSong{station, "Station " + station,
                     url.empty() ? "http://127.0.0.1/" + station : url, std::move(title)};
}

// gtest builds a new fixture object for each test, so each one starts with its own directory and
// database file. The cache sits in an optional because it can only be opened in SetUp, after the
// members exist.
class SongLogTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test's body, so the tests can use the cache
    // without checking that it is there.
    void SetUp() override {
        auto opened = Cache::open(dir.path() / "stations.db");
        ASSERT_TRUE(opened) << opened.error().message;
        cache.emplace(std::move(*opened));
    }
    // Returns a handle by value on each call. Handles taken at different times work on the same
    // table: a row written through one is listed through another, as the tests below rely on.
    SongLog log() { return cache->song_log(); }
    // Lists with a default query, which filters nothing. ASSERT_TRUE cannot be used in a function
    // that returns a value, so a failed listing is recorded as a non-fatal failure and the caller
    // goes on with an empty vector.
    std::vector<Song> all() {
        auto rows = log().list({});
        EXPECT_TRUE(rows) << rows.error().message;
        return rows ? *rows : std::vector<Song>{};
    }

    TempDir dir;
    // Declared after dir and therefore destroyed before it: the database is closed before the
    // directory object goes.
    std::optional<Cache> cache;
};

// One row as a case expects it: title, station id, start and play time in
// seconds from kT0.
struct Want {
    std::string title;
    std::string station;
    double started;
    double played;
    // Compares the doubles exactly, with no tolerance. The figures in a case must be the very
    // values that want_of computes from the stored times.
    bool operator==(const Want&) const = default;
};

// gtest finds this when it prints a failed comparison, so a row shows up as {A @st-1 0s +60s}
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Want& w) {
    return os << "{" << w.title << " @" << w.station << " " << w.started << "s +" << w.played
              << "s}";
}

// The lambda is generic because the start offset and the play time may have different tick
// lengths; both become seconds. Id, URL, station name and the liked mark are dropped, so rows that
// differ only in URL are told apart by their times.
Want want_of(const Song& s) {
    auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
    return {s.heard.title, s.heard.station_uuid, secs(s.started - kT0), secs(s.played)};
}

TEST_F(SongLogTest, FoldRulesDecideWhichPlaysBecomeRows) {
    struct Event {
        double at;
        std::optional<HeardSong> heard;  // nothing: silence
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<Want> rows;  // newest first
    };
    const auto none = std::nullopt;
    // In the repeat case A plays from 0 to 60 and from 90 to 120: its row keeps start 0 and gets
    // 60 + 30 = 90 s, while B, started at 60, is listed first. In the flicker case A gets 60 + 38
    // = 98 s and B's 2 s leave no row. The gap runs from the end of the earlier play: 660 - 60 =
    // 600 s still folds, 661 - 60 = 601 s does not.
    const Case cases[] = {
        {"a title heard for 5 s is kept", {{0, song("A")}, {5, none}}, {{"A", "st-1", 0, 5}}},
        {"a title heard for less than 5 s leaves no row",
         {{0, song("A")}, {4.9, song("B")}, {20, none}},
         {{"B", "st-1", 4.9, 15.1}}},
        {"a repeat within 10 minutes goes on in the earlier row",
         {{0, song("A")}, {60, song("B")}, {90, song("A")}, {120, none}},
         {{"B", "st-1", 60, 30}, {"A", "st-1", 0, 90}}},
        {"a title flickering away for 2 s stays one row",
         {{0, song("A")}, {60, song("B")}, {62, song("A")}, {100, none}},
         {{"A", "st-1", 0, 98}}},
        {"exactly 10 minutes after its end still folds",
         {{0, song("A")}, {60, none}, {660, song("A")}, {720, none}},
         {{"A", "st-1", 0, 120}}},
        {"a short repeat still adds its time",
         {{0, song("A")}, {60, none}, {100, song("A")}, {102, none}},
         {{"A", "st-1", 0, 62}}},
        {"more than 10 minutes later it is a row of its own",
         {{0, song("A")}, {60, none}, {661, song("A")}, {721, none}},
         {{"A", "st-1", 661, 60}, {"A", "st-1", 0, 60}}},
        {"the same title on another station is its own row",
         {{0, song("A", "st-1")}, {60, song("A", "st-2")}, {120, none}},
         {{"A", "st-2", 60, 60}, {"A", "st-1", 0, 60}}},
        {"streams without a station id are told apart by URL",
         {{0, song("A", "", "http://127.0.0.1/x")},
          {60, song("A", "", "http://127.0.0.1/y")},
          {120, none}},
         {{"A", "", 60, 60}, {"A", "", 0, 60}}},
        {"the same song heard again changes nothing",
         {{0, song("A")}, {30, song("A")}, {60, none}},
         {{"A", "st-1", 0, 60}}},
        {"an empty title is no song", {{0, song("")}, {60, none}}, {}},
        {"a clock set back counts as no time", {{100, song("A")}, {50, none}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The time given is some 31 years after kT0, far past the retention period, so it removes
        // what the previous case left. Without it an earlier "A" could be folded into and change
        // the sums.
        ASSERT_TRUE(log().prune(at(1e9))) << "a fresh log for each case";
        ASSERT_TRUE(all().empty());
        // The recorder carries the current song from one heard() call to the next, so each case
        // gets a new one that has heard nothing yet.
        SongRecorder recorder;
        SongLog l = log();
        for (const Event& e : c.events) {
            // The time since the previous event is credited to the song that was playing until
            // now. That is why each case ends with a silent event: it closes the last play and
            // settles its length.
            auto r = recorder.heard(l, e.heard, at(e.at));
            ASSERT_TRUE(r) << r.error().message;
        }
        std::vector<Want> got;
        for (const Song& s : all()) got.push_back(want_of(s));
        EXPECT_EQ(got, c.rows);
    }
}

// Follows one recorder through a short song, a like and a second song. The listing is read in
// between, because a row must exist from the moment its song starts and not only once it has
// ended.
TEST_F(SongLogTest, TheSongPlayingIsListedWhileItPlaysAndLikedSongsStay) {
    SongRecorder recorder;
    SongLog l = log();
    // like() answers in two layers: the outer one tells whether the log could be used, the inner
    // one whether there was a song to mark. Having nothing to like is a success with an empty
    // inner value.
    auto nothing = recorder.like(l);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing) << "no song heard: nothing to like";

    ASSERT_TRUE(recorder.heard(l, song("Short but loved"), at(0)));
    auto rows = all();
    ASSERT_EQ(rows.size(), 1u) << "listed at its start";
    EXPECT_EQ(rows[0].played, 0ms);
    EXPECT_EQ(rows[0].heard, song("Short but loved"));

    auto liked = recorder.like(l);
    ASSERT_TRUE(liked);
    ASSERT_TRUE(*liked);
    // The mark must carry the id of the row already listed, which shows that the like went to the
    // running song's row and made no new one.
    EXPECT_EQ(**liked, (LikeMark{rows[0].id, song("Short but loved"), true}));
    // Two seconds are below the 5 s a song needs to be kept, so without the like this call would
    // leave no row.
    ASSERT_TRUE(recorder.heard(l, std::nullopt, at(2)));
    rows = all();
    ASSERT_EQ(rows.size(), 1u) << "a liked song stays however short";
    EXPECT_TRUE(rows[0].liked);
    EXPECT_EQ(rows[0].played, 2s);

    ASSERT_TRUE(recorder.heard(l, song("Other"), at(10)));
    auto twice = recorder.like(l);
    ASSERT_TRUE(twice && *twice);
    // "Other" goes from unliked to liked and back. The final false also shows that the marks went
    // to the new song: the first one was already liked, so two more calls on it would have ended
    // at true.
    auto back = recorder.like(l);
    ASSERT_TRUE(back && *back);
    EXPECT_FALSE((*back)->liked) << "liking again takes the mark back";
}

TEST_F(SongLogTest, ListingFiltersBySinceSearchLikedAndLimit) {
    SongLog l = log();
    // Inserts straight into the log, without a recorder, so start, play time and liked mark can be
    // chosen freely. An ASSERT in a lambda only leaves the lambda; the test itself goes on.
    auto add = [&](std::string title, std::string station, double t, bool liked) {
        Song s;
        s.heard = song(std::move(title), std::move(station));
        s.started = at(t);
        s.played = 60s;
        s.liked = liked;
        auto id = l.insert(s);
        ASSERT_TRUE(id) << id.error().message;
    };
    add("Björk - Jóga", "st-1", 0, false);
    add("Miles Davis - So What", "st-2", 100, true);
    add("Nina Simone - Feeling Good", "jazz-fm", 200, false);
    add("Björk - Hyperballad", "st-2", 300, true);

    struct Case {
        const char* what;
        SongQuery query;
        std::vector<std::string> titles;  // newest first
    };
    // The lower time bound is inclusive: at(100) still lists the row started at exactly 100.
    // "jazz-FM" is in no title and matches through the station name "Station jazz-fm". Two spaces
    // are taken as no filter, so limit 1 gives the newest row of all. Two rows match "björk", and
    // limit 1 keeps the newer one.
    const Case cases[] = {
        {"everything, newest first",
         {},
         {"Björk - Hyperballad", "Nina Simone - Feeling Good", "Miles Davis - So What",
          "Björk - Jóga"}},
        {"since a time",
         {.since = at(100)},
         {"Björk - Hyperballad", "Nina Simone - Feeling Good", "Miles Davis - So What"}},
        {"search folds case beyond ASCII",
         {.search = "BJÖRK"},
         {"Björk - Hyperballad", "Björk - Jóga"}},
        {"search finds the station's name", {.search = "jazz-FM"}, {"Nina Simone - Feeling Good"}},
        {"a blank search is no search", {.search = "  ", .limit = 1}, {"Björk - Hyperballad"}},
        {"liked only", {.liked_only = true}, {"Björk - Hyperballad", "Miles Davis - So What"}},
        {"all at once",
         {.since = at(50), .search = "so what", .liked_only = true},
         {"Miles Davis - So What"}},
        {"limit counts matches", {.search = "björk", .limit = 1}, {"Björk - Hyperballad"}},
        {"nothing matches", {.search = "zzz"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows = l.list(c.query);
        ASSERT_TRUE(rows) << rows.error().message;
        std::vector<std::string> titles;
        for (const Song& s : *rows) titles.push_back(s.heard.title);
        EXPECT_EQ(titles, c.titles);
    }
}

// Both limits are applied by insert() itself: nothing here calls prune(), yet rows disappear.
TEST_F(SongLogTest, KeepsOneYearAndAtMostTheNewestHundredThousandRows) {
    SongLog l = log();
    auto insert = [&](std::string title, double t) {
        Song s;
        s.heard = song(std::move(title));
        s.started = at(t);
        auto id = l.insert(s);
        EXPECT_TRUE(id) << id.error().message;
    };
    // The period comes from the constant, so the age cases stay on its boundary if it is changed.
    const double year = std::chrono::duration<double>(song_log::kKeepFor).count();
    insert("older than a year", 0);
    insert("a year old", 1);
    insert("new", year + 1);
    std::vector<Want> got;
    for (const Song& s : all()) got.push_back(want_of(s));
    // Inserting "new" at year + 1 puts the cut at second 1. The row started at 0 is beyond it and
    // goes; the one started at 1 is exactly the period old and stays.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].title, "new");
    EXPECT_EQ(got[1].title, "a year old");

    // Up to the cap in one statement, newer than "a year old".
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99998) "
        "INSERT INTO songs (title, started_at) SELECT 'filler', " +
        std::to_string(std::chrono::duration_cast<Millis>(at(2).time_since_epoch()).count()) +
        " + i FROM n";
    // Goes around insert(), so no trimming runs while the table fills. An SQL error is only a
    // non-fatal failure in exec_raw and would pass this macro; the row count on the next line
    // stops the test in that case.
    ASSERT_NO_FATAL_FAILURE(test::exec_raw(dir.path() / "stations.db", fill));
    // The two rows left above plus 99998 fillers make 100000, exactly the cap. The fillers start
    // one millisecond apart, from 2.001 s on.
    ASSERT_EQ(all().size(), song_log::kMaxRows);

    // One row over the cap. The age cut is again at second 1 and removes nothing, so it is the cap
    // that drops "a year old", and a filler becomes the last row. "new" has the same start, and
    // the row inserted later is listed first.
    insert("newest", year + 1);
    auto rows = all();
    ASSERT_EQ(rows.size(), song_log::kMaxRows);
    EXPECT_EQ(rows.front().heard.title, "newest");
    EXPECT_EQ(rows.back().heard.title, "filler") << "the oldest row went";
}

TEST(SongLogFile, AnOlderCacheFileGainsTheTableWhenOpened) {
    TempDir dir;
    const auto path = dir.path() / "stations.db";
    ASSERT_NO_FATAL_FAILURE(
        test::exec_raw(path,
                       "CREATE TABLE stations (stationuuid TEXT PRIMARY KEY, name TEXT);"
                       "INSERT INTO stations VALUES ('old', 'Old Station');"));
    // The first pass has to create the missing table, the second has to find it there and leave
    // its rows alone. The cache is destroyed at the end of each pass, so the second pass really
    // opens the file again.
    for (int open = 0; open < 2; ++open) {
        auto cache = Cache::open(path);
        ASSERT_TRUE(cache) << cache.error().message;
        SongRecorder recorder;
        SongLog l = cache->song_log();
        // The second play starts at 1000 s, 970 s after the first one ended at 30 s. That is over
        // the 10 minutes within which a repeat folds, so the same title gives a second row and the
        // count is open + 1.
        ASSERT_TRUE(recorder.heard(l, song("Kept"), at(open * 1000)));
        ASSERT_TRUE(recorder.heard(l, std::nullopt, at(open * 1000 + 30)));
        auto rows = l.list({});
        ASSERT_TRUE(rows) << rows.error().message;
        EXPECT_EQ(rows->size(), size_t(open + 1)) << "the rows survive opening again";
        auto station = cache->get_by_uuid("old");
        ASSERT_TRUE(station && *station);
        EXPECT_EQ((*station)->name, "Old Station");
    }
}

TEST(SongLogText, StoredTextsAreCutAtACharacterBoundary) {
    TempDir dir;
    auto cache = Cache::open(dir.path() / "stations.db");
    ASSERT_TRUE(cache);
    SongLog l = cache->song_log();
    Song s;
    // 'é' is two bytes: the cut must not split one.
    std::string title = "x";
    while (title.size() < song_log::kMaxTextBytes + 10) title += "é";
    // The leading "x" puts the first byte of each "é" at an odd offset. With an even limit a plain
    // cut would keep that byte and lose the second one, so the stored text has to end one byte
    // earlier; hence the lower bound of the limit minus one below.
    s.heard = song(title);
    s.started = at(0);
    ASSERT_TRUE(l.insert(s));
    auto rows = l.list({});
    ASSERT_TRUE(rows && rows->size() == 1);
    const std::string& stored = rows->front().heard.title;
    EXPECT_LE(stored.size(), song_log::kMaxTextBytes);
    EXPECT_GE(stored.size(), song_log::kMaxTextBytes - 1);
    EXPECT_EQ(stored, title.substr(0, stored.size()));
    // 0xC3 is the first of the two UTF-8 bytes of "é". The cast matters where char is signed: the
    // byte would be negative there and never equal 0xC3.
    EXPECT_NE(static_cast<unsigned char>(stored.back()), 0xC3) << "no half character at the end";
}

// Local times in a fixed zone, so the texts do not depend on the machine.
class LocalTime : public ::testing::Test {
protected:
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. tzset makes the C library take up the new zone.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // The zone belongs to the whole process, so it is put back for tests that run later.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Empty when TZ was not set at all. TearDown then removes the variable, since an empty TZ is
    // not the same as none.
    std::optional<std::string> saved_;
};

TEST_F(LocalTime, DatesAreReadAndWrittenInTheLocalZone) {
    // kT0 is 2024-03-01 00:00 UTC, 01:00 in Berlin (winter time).
    EXPECT_EQ(local_time_text(kT0), "2024-03-01 01:00:00");
    EXPECT_EQ(local_time_iso(kT0), "2024-03-01T01:00:00+01:00");
    // 120 days after 1 March is 29 June. Midnight UTC is then 02:00 in Berlin, so both the hour
    // and the written offset must follow the date's own rule and not that of kT0.
    EXPECT_EQ(local_time_iso(at(120 * 86400.0)), "2024-06-29T02:00:00+02:00") << "summer time";

    struct Case {
        const char* text;
        std::optional<Time> want;
    };
    // A date alone means local midnight: 2024-03-01 00:00 in Berlin is 23:00 UTC the day before,
    // hence -3600. Days, hours and minutes out of range are refused and not carried over, so
    // 2023-02-29 does not become 1 March. Unpadded fields and a trailing "Z" are refused as well.
    const Case cases[] = {
        {"2024-03-01", at(-3600)},          {"2024-03-01 01:00", kT0},
        {"2024-03-01T01:00:30", at(30)},    {"2024-02-29", at(-3600 - 86400)},
        {"2023-02-29", std::nullopt},       {"2024-13-01", std::nullopt},
        {"2024-03-01 24:00", std::nullopt}, {"2024-03-01 10:60", std::nullopt},
        {"2024-3-1", std::nullopt},         {"2024-03-01 01:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_local_time(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace orvane::catalog
