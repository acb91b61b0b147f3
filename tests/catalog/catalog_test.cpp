/*
 * Runs Catalog against a real cache file in a temporary folder. The fixture opens the cache, hands
 * it to a Catalog with the given play-failure counts and ingests six stations whose names differ
 * just enough to tell phrase, whole-word and tag matches apart. The tests then search, toggle
 * lists and record failures through that one Catalog, checking the ids that come back and their
 * order. The last two save the lists to JSON files, one loading them into a second Catalog and one
 * making the first write fail.
 */
#include <gtest/gtest.h>

#include "core/catalog/catalog.hpp"
#include "core/util/file.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;
using orvane::Result;
using orvane::testing::TempDir;

namespace {

// Sets the id, name and tags alone; the other fields keep their defaults, so a test sees no
// country, codec or URL.
Station st(std::string uuid, std::string name, std::string tags = "") {
    Station s;
    s.stationuuid = std::move(uuid);
    s.name = std::move(name);
    s.tags = std::move(tags);
    return s;
}

// Keeps the order of the result, so comparing with a vector also checks the sorting. A failed
// search yields an empty list, but the expectation above has then already failed the test, so it
// cannot pass as "no matches".
std::vector<std::string> uuids(const Result<std::vector<Station>>& r) {
    EXPECT_TRUE(r.ok()) << r.error().message;
    std::vector<std::string> out;
    if (r.ok())
        for (const auto& s : *r) out.push_back(s.stationuuid);
    return out;
}

class CatalogTest : public ::testing::Test {
protected:
    TempDir dir;

    Catalog make(Health health = {}) {
        auto cache = Cache::open(dir / "stations.db");
        EXPECT_TRUE(cache.ok());
        // The catalog takes over the open cache; the local result must not be used after this.
        Catalog c(std::move(*cache), std::move(health));
        auto r =
            c.ingest({st("1", "classic rock"), st("2", "rock classic"), st("3", "classical rock"),
                      st("4", "Say \"Hi\" Radio"), st("5", "Rock* FM"), st("6", "Jazz", "rock")});
        EXPECT_TRUE(r.ok());
        return c;
    }
};

}  // namespace

TEST(OfflinePhrase, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"rock*", "\"rock\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" classic rock ", "\" classic rock \""},
        {"**", "\"\""},
    };
    // Asterisks are dropped, inner quotes doubled and the whole wrapped in quotes, while outer
    // spaces stay. Text made of asterisks alone ends as an empty phrase.
    for (const auto& [text, phrase] : cases) EXPECT_EQ(offline_phrase(text), phrase) << text;
}

TEST_F(CatalogTest, SearchOfflinePhrasesAndHidesFailingStations) {
    // Station 3 starts at three failures and is hidden; station 1 starts at two, one short of it.
    Catalog c = make(Health(FailureCounts{{"3", 3}, {"1", 2}}));
    struct Case {
        std::string text;
        std::vector<std::string> expect;
    };
    // Results come in byte order of the name, capitals first: Jazz, Rock* FM, Say "Hi" Radio,
    // classic rock, rock classic. Blank text lists every station not hidden. Station 6 matches
    // "rock" through its tag.
    const std::vector<Case> cases = {
        {"", {"6", "5", "4", "1", "2"}},  // station 3 failed three times
        {"   ", {"6", "5", "4", "1", "2"}},
        {"classic rock", {"1"}},          // not "rock classic", nor "classical rock"
        {"rock*", {"6", "5", "1", "2"}},  // whole word, the asterisk removed
        {"roc", {}},                      // no prefix matching
        {"say \"hi\"", {"4"}},
    };
    for (const auto& c2 : cases) EXPECT_EQ(uuids(c.search_offline(c2.text)), c2.expect) << c2.text;

    // The third failure for station 1 removes it from the very next search, with no reload.
    c.note_play_failure("1");
    EXPECT_EQ(uuids(c.search_offline("classic rock")), std::vector<std::string>{});
    EXPECT_TRUE(c.is_hidden("1"));
}

TEST_F(CatalogTest, BlacklistHidesButStaysInSearchResults) {
    Catalog c = make();
    EXPECT_FALSE(c.is_hidden("6"));
    // The toggle returns the new state: true once the station is on the list, false once it is off
    // again.
    EXPECT_TRUE(c.toggle_blacklist("6"));
    EXPECT_TRUE(c.is_hidden("6"));
    // Unlike three play failures, a blacklist entry leaves the offline search results alone;
    // is_hidden is what reports it.
    EXPECT_EQ(uuids(c.search_offline("jazz")), std::vector<std::string>{"6"});
    EXPECT_FALSE(c.toggle_blacklist("6"));
    EXPECT_FALSE(c.is_hidden("6"));

    c.note_play_failure("2");
    c.note_play_failure("2");
    EXPECT_FALSE(c.is_hidden("2"));
    c.note_play_failure("2");
    EXPECT_TRUE(c.is_hidden("2"));

    EXPECT_TRUE(c.toggle_favorite("4"));
    EXPECT_TRUE(c.is_favorite("4"));
    // Two layers to check: the lookup may fail, or succeed and find no station.
    auto found = c.station_by_uuid("4");
    ASSERT_TRUE(found.ok());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->name, "Say \"Hi\" Radio");
    // The filtered search applies no hiding.
    EXPECT_EQ(uuids(c.search_offline_filtered({.name = "classic"})),
              (std::vector<std::string>{"1", "3", "2"}));
    // Station 6 is the only one with a tag, hence a single entry with count 1.
    auto facets = c.facets(5);
    ASSERT_TRUE(facets.ok());
    EXPECT_EQ(facets->tags, (FacetList{{"rock", 1}}));
}

TEST_F(CatalogTest, SaveStateAndLoad) {
    Catalog c = make();
    // None of these ids is an ingested station: the lists take ids the cache does not know.
    c.toggle_favorite("f1");
    c.record_history("h1");
    c.record_history("h2");
    c.toggle_blacklist("b1");
    c.note_play_failure("x");
    auto fav = dir / "favorites.json", his = dir / "history.json", bl = dir / "blacklist.json";
    ASSERT_TRUE(c.save_state(fav, his, bl).ok());
    ASSERT_TRUE(c.save_health(dir / "station_health.json").ok());
    EXPECT_EQ(orvane::read_file(his), "[\n  \"h2\",\n  \"h1\"\n]");
    EXPECT_EQ(orvane::read_file(dir / "station_health.json"), "{\n  \"x\": 1\n}");

    // Opens the same database a second time while the first catalog is still alive.
    auto cache = Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache.ok());
    Catalog loaded =
        Catalog::load(std::move(*cache), Health::load(dir / "station_health.json"), fav, his, bl);
    EXPECT_EQ(loaded.favorites().ids(), std::vector<std::string>{"f1"});
    EXPECT_EQ(loaded.history().ids(), (std::vector<std::string>{"h2", "h1"}));
    EXPECT_EQ(loaded.blacklist().ids(), std::vector<std::string>{"b1"});
    EXPECT_TRUE(loaded.is_hidden("b1"));
    EXPECT_EQ(loaded.health().failures("x"), 1u);
}

TEST_F(CatalogTest, SaveStateStopsAtTheFirstFailure) {
    Catalog c = make();
    c.toggle_favorite("f1");
    // A regular file where the favorites file's folder should be.
    std::filesystem::create_directories(dir / "out");
    ASSERT_TRUE(orvane::write_file_atomic(dir / "blocker", "x").ok());
    auto r = c.save_state(dir / "blocker/favorites.json", dir / "out/history.json",
                          dir / "out/blacklist.json");
    EXPECT_FALSE(r.ok());
    // The folder "out" exists, so this write could have worked; the missing file shows that saving
    // stopped after the favorites.
    EXPECT_FALSE(std::filesystem::exists(dir / "out/history.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/blacklist.json"));
}
