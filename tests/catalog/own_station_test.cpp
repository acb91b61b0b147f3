// Stations of the user's own: the checks on what they type, and how the
// cache keeps them beside the directory's stations.

#include <gtest/gtest.h>

#include <set>

#include "core/catalog/cache.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/own_station.hpp"
#include "tests/catalog/raw_sql.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;
using orvane::testing::TempDir;

namespace {

// Goes through make_own_station, so test stations obey the same rules as typed ones; the arguments
// have to be valid, since the result is read in any case. The id is part of the URL, which makes
// each URL different.
Station own(std::string uuid, std::string name, std::string cc = "", std::string tags = "") {
    auto s = make_own_station(OwnStationInput{std::move(name), "http://127.0.0.1:9/" + uuid,
                                              std::move(cc), std::move(tags), "mp3"},
                              uuid);
    EXPECT_TRUE(s.ok()) << s.error().message;
    return *s;
}

// Filled in directly, without the checks for typed input, and with the own mark left at its
// default.
Station directory_station(std::string uuid, std::string name, std::string cc) {
    Station s;
    s.stationuuid = std::move(uuid);
    s.name = std::move(name);
    s.countrycode = std::move(cc);
    s.url_resolved = "http://127.0.0.1:9/dir";
    return s;
}

// A set, because these tests care about which stations exist, not their order. The "(own)" suffix
// lets one comparison check ownership as well.
std::set<std::string> names(Cache& cache) {
    auto all = cache.list_all();
    EXPECT_TRUE(all.ok()) << all.error().message;
    std::set<std::string> out;
    for (const auto& s : *all) out.insert(s.name + (s.own ? " (own)" : ""));
    return out;
}

}  // namespace

TEST(OwnStationInputCheck, TidiesGoodInputAndNamesTheFieldOfBadInput) {
    // Outer spaces are trimmed from each field. A space inside the URL becomes %20, the country
    // code and codec go to upper case, and empty tags are dropped: " jazz, ,Live " ends as
    // "jazz,Live", with its case kept.
    auto good = make_own_station(
        {"  Küchenradio ", " http://radio.example/live stream ", "de", " jazz, ,Live ", " aac+ "},
        "id-1");
    ASSERT_TRUE(good.ok()) << good.error().message;
    EXPECT_EQ(good->stationuuid, "id-1");
    EXPECT_EQ(good->name, "Küchenradio");
    EXPECT_EQ(good->url, "http://radio.example/live%20stream");
    EXPECT_EQ(good->url_resolved, good->url) << "playback opens url_resolved";
    EXPECT_EQ(good->countrycode, "DE");
    EXPECT_EQ(good->tags, "jazz,Live");
    EXPECT_EQ(good->codec, "AAC+");
    EXPECT_EQ(good->own, 1u);
    // The way back, from a stored station to the input it can be edited as, keeps the tidied URL.
    EXPECT_EQ(own_station_input(*good).url, good->url);

    // The limit is used up by the path alone, so with the host in front the URL is too long.
    const std::string long_url = "http://a.example/" + std::string(kMaxOwnUrlBytes, 'a');
    // Each error is only the start of the expected message. The name with the control byte is
    // written as two literals because "\x01b" would be read as one longer hex escape. The byte C3
    // opens a two-byte UTF-8 character that never ends.
    const struct {
        OwnStationInput input;
        const char* error;
    } bad[] = {
        {{"", "http://a.example/", "", "", ""}, "the name is empty"},
        {{" \t ", "http://a.example/", "", "", ""}, "the name is empty"},
        {{"a\x01"
          "b",
          "http://a.example/", "", "", ""},
         "the name holds a control character"},
        {{"a\xC3", "http://a.example/", "", "", ""}, "the name is not valid UTF-8"},
        {{std::string(kMaxOwnNameChars + 1, 'n'), "http://a.example/", "", "", ""},
         "the name is longer than 200 characters"},
        {{"n", "file:///etc/passwd", "", "", ""}, "the URL must be an http"},
        {{"n", "rtsp://a.example/", "", "", ""}, "the URL must be an http"},
        {{"n", "http://", "", "", ""}, "the URL must be an http"},
        {{"n", "a.example/stream", "", "", ""}, "the URL must be an http"},
        {{"n", "http://a.example/\x1b[2J", "", "", ""}, "the URL must be an http"},
        {{"n", long_url, "", "", ""}, "the URL is longer than 2048 bytes"},
        {{"n", "http://a.example/", "DEU", "", ""}, "the country code must be two letters"},
        {{"n", "http://a.example/", "D1", "", ""}, "the country code must be two letters"},
        {{"n", "http://a.example/", "", "a\nb", ""}, "the tags holds a control character"},
        {{"n", "http://a.example/", "", "", "mp3; rm"}, "the codec must be"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.error);
        auto r = make_own_station(c.input, "id");
        ASSERT_FALSE(r.ok());
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << r.error().message;
    }
}

TEST(OwnStationId, FreshRandomUuids) {
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) {
        std::string id = new_station_id();
        ASSERT_EQ(id.size(), 36u);
        // Eight digits, a hyphen, four digits and a hyphen come before it, which puts the version
        // digit at index 14.
        EXPECT_EQ(id[14], '4') << id;  // version 4
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 100u);
}

// A directory ingest and the exclusion rule (at upsert, at purge, at open)
// leave an own station alone, even one named like an excluded station.
TEST(OwnStationCache, SurvivesIngestAndTheExclusionRule) {
    TempDir dir;
    const auto path = dir / "stations.db";
    {
        auto cache = Cache::open(path);
        ASSERT_TRUE(cache.ok()) << cache.error().message;
        // Russia's code would get a directory station dropped, as "ru" is below, but an own
        // station is accepted with it.
        ASSERT_TRUE(cache->add_own({own("mine", "Moskva Jazz", "RU", "russian,jazz")}).ok());
        // A reply that reuses the id, and one that claims to be the user's.
        Station reused = directory_station("mine", "Directory Name", "DE");
        Station claims = directory_station("claim", "Claimed", "DE");
        claims.own = 1;
        // The call succeeds although not every station is stored as sent. "mine" keeps the user's
        // row, "claim" is stored without the own mark it asked for, and "ru" is left out.
        ASSERT_TRUE(cache->upsert({reused, claims, directory_station("ru", "Other", "RU")}).ok());
        EXPECT_EQ(names(*cache), (std::set<std::string>{"Moskva Jazz (own)", "Claimed"}));
        // A row another writer adds is purged; the own one stays.
        ASSERT_NO_FATAL_FAILURE(
            test::exec_raw(path,
                           "INSERT INTO stations (stationuuid, name, countrycode) "
                           "VALUES ('late', 'Late', 'BY')"));
        // The row was inserted past upsert and its filter, so only the purge can have removed it.
        ASSERT_TRUE(cache->purge_excluded().ok());
        EXPECT_EQ(names(*cache), (std::set<std::string>{"Moskva Jazz (own)", "Claimed"}));

        // Found by name and tag, counted in the facets.
        auto found = cache->search_name(name_prefix_query("moskva"));
        ASSERT_TRUE(found.ok());
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ(found->front().stationuuid, "mine");
        auto facets = cache->facets(10);
        ASSERT_TRUE(facets.ok());
        // The own station gives the count for RU, and "Claimed" the one for DE.
        EXPECT_EQ(facets->countries, (FacetList{{"DE", 1}, {"RU", 1}}));
    }
    // Opening purges a file read whole once more: still there.
    auto cache = Cache::open(path);
    ASSERT_TRUE(cache.ok());
    EXPECT_EQ(names(*cache), (std::set<std::string>{"Moskva Jazz (own)", "Claimed"}));
}

TEST(OwnStationCache, EditAndRemoveTouchOnlyOwnStations) {
    TempDir dir;
    auto cache = Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE(cache->upsert({directory_station("dir", "Directory", "DE")}).ok());
    ASSERT_TRUE(cache->add_own({own("mine", "Mine")}).ok());
    // A new own station under an id taken already fails as a whole.
    EXPECT_FALSE(cache->add_own({own("new", "New"), own("dir", "Clash")}).ok());
    // "New" is missing although it came before the clash: the batch is undone as one.
    EXPECT_EQ(names(*cache), (std::set<std::string>{"Directory", "Mine (own)"}));

    // The id stays the same and every other field may change.
    Station edited = own("mine", "Renamed", "AT", "talk");
    ASSERT_TRUE(cache->update_own(edited).ok());
    auto by_new_name = cache->search_name(name_prefix_query("renamed"));
    ASSERT_TRUE(by_new_name.ok());
    ASSERT_EQ(by_new_name->size(), 1u);
    EXPECT_EQ(by_new_name->front(), edited);
    // Names are searched through an index kept apart from the station rows. An update has to
    // replace the entry there too, or the old name would still find the station.
    EXPECT_TRUE(cache->search_name(name_prefix_query("mine"))->empty()) << "old index row gone";

    // Editing a directory station is an error with a message, and the row is not turned into an
    // own one.
    auto refused = cache->update_own(own("dir", "Taken Over"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "no own station with id dir");
    // Removing, in contrast, succeeds and returns whether an own station was deleted: false for a
    // directory station and for an id already gone. The star unwraps the result, not the cache.
    EXPECT_EQ(*cache->remove_own("dir"), false);
    EXPECT_EQ(*cache->remove_own("mine"), true);
    EXPECT_EQ(*cache->remove_own("mine"), false);
    EXPECT_EQ(names(*cache), (std::set<std::string>{"Directory"}));
    // The index entry has to go along with the row.
    EXPECT_TRUE(cache->search_name(name_prefix_query("renamed"))->empty());
}

TEST(OwnStationCache, RemovingDropsTheFavoriteAndTheBlock) {
    TempDir dir;
    auto cache = Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache.ok());
    // The cache moves into the catalog, so everything below goes through the catalog, which holds
    // the lists as well.
    Catalog catalog(std::move(*cache), Health());
    ASSERT_TRUE(catalog.add_own(own("mine", "Mine")).ok());
    catalog.toggle_favorite("mine");
    catalog.toggle_blacklist("mine");
    // Removing through the catalog also clears the id from the favorites and the blacklist. The
    // cache knows nothing of these in-memory lists, so removing there alone would leave the id
    // behind in them.
    ASSERT_TRUE(*catalog.remove_own("mine"));
    EXPECT_FALSE(catalog.is_favorite("mine"));
    EXPECT_FALSE(catalog.blacklist().contains("mine"));
}

TEST(VoteMemory, OneDayPerStationAndEarlierDaysForgotten) {
    TempDir dir;
    auto cache = Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache.ok());
    // A station without a vote is a success holding an empty optional.
    EXPECT_EQ(*cache->vote_day("a"), std::nullopt);
    ASSERT_TRUE(cache->record_vote("a", "2024-05-01").ok());
    ASSERT_TRUE(cache->record_vote("b", "2024-05-01").ok());
    EXPECT_EQ(*cache->vote_day("a"), "2024-05-01");
    // A vote on a new day replaces the day kept for "a" and also forgets votes of earlier days for
    // other stations, so "b" has none afterwards. Within one day, votes for different stations
    // stand side by side.
    ASSERT_TRUE(cache->record_vote("a", "2024-05-02").ok());
    EXPECT_EQ(*cache->vote_day("a"), "2024-05-02");
    EXPECT_EQ(*cache->vote_day("b"), std::nullopt);
}
