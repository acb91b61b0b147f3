// The background worker driven through its two channels, against a real
// SQLite cache in a temporary folder and a directory server on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/log/logger.hpp"
#include "app/tui/worker.hpp"
#include "core/catalog/cache.hpp"
#include "core/catalog/favorites.hpp"
#include "core/catalog/health.hpp"
#include "core/util/file.hpp"
#include "tests/support/catalog_directory.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::tui::worker {
namespace {

using namespace std::chrono_literals;
using catalog::Station;
using message::Msg;
using model::BrowseFilters;
using model::StationRow;
using model::StatusFilter;
namespace msg = message::msg;

// One log file for the whole test process (the log is installed once).
std::filesystem::path log_path() {
    // The folder is created on the first call and never deleted by this code, so the log file
    // stays usable for later tests. Text from earlier tests in the same process therefore stays in
    // the log, which matters for checks that a message is absent.
    static testing::TempDir* dir = new testing::TempDir();  // lives until exit
    static const std::filesystem::path path = [] {
        auto p = *dir / "orvane.log";
        logger::install(p);
        return p;
    }();
    return path;
}

// A log that cannot be read counts as empty, so a test looking for a message fails on its own
// check instead of dereferencing an error.
std::string log_text() {
    auto r = read_file(log_path());
    return r ? *r : std::string();
}

// Only url_resolved is filled, not url; it is the address that the rows of these stations carry
// later.
Station station(std::string uuid, std::string name, std::string country, std::string tags,
                std::string codec, uint32_t bitrate) {
    Station s;
    s.stationuuid = std::move(uuid);
    s.name = std::move(name);
    s.url_resolved = "http://127.0.0.1:9/" + s.stationuuid;
    s.countrycode = std::move(country);
    s.tags = std::move(tags);
    s.codec = std::move(codec);
    s.bitrate = bitrate;
    return s;
}

// Quotes and backslashes are the only characters handled. Test strings must hold no control
// characters, or the reply stops being valid JSON.
std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Builds the body a directory would send. Country code and codec go in without escaping, so they
// must be plain text; an empty list gives "[]".
std::string to_json(const std::vector<Station>& stations) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        out << (i ? "," : "") << "{\"stationuuid\":\"" << json_escape(s.stationuuid)
            << "\",\"name\":\"" << json_escape(s.name) << "\",\"url_resolved\":\""
            << json_escape(s.url_resolved) << "\",\"countrycode\":\"" << s.countrycode
            << "\",\"tags\":\"" << json_escape(s.tags) << "\",\"codec\":\"" << s.codec
            << "\",\"bitrate\":" << s.bitrate << "}";
    }
    out << "]";
    return out.str();
}

// The stations every test starts with in its cache.
std::vector<Station> seed_stations() {
    // The names begin with A to E in this order, so a listing sorted by name returns the stations
    // in the order written here. Three of them are MP3, which the facet test counts, and AAC+
    // stands for the codecs treated as unstable.
    return {
        station("u-jazz", "Alpha Jazz", "DE", "Jazz, Smooth Jazz", "MP3", 128),
        station("u-rock", "Bravo Rock", "AT", "rock,classic rock", "MP3", 192),
        station("u-aacp", "Charlie Plus", "DE", "jazz", "AAC+", 64),
        station("u-news", "Delta News", "FR", "news", "AAC", 320),
        station("u-bl", "Echo Blocked", "DE", "jazz", "MP3", 128),
    };
}

// A worker on a fresh cache, talked to through its channels.
class WorkerFixture : public ::testing::Test {
protected:
    // SetUp calls this on the finished object, so a derived fixture can replace the starting
    // stations; a call from the constructor would not reach the override.
    virtual std::vector<Station> initial_stations() const { return seed_stations(); }

    // Everything the worker loads must be on disk first: the stations go into the cache and the id
    // lists into their files before Catalog::load reads them. The catalog is then moved into the
    // thread, so from there on a test reaches it only through messages or, after a save, through
    // the files.
    void SetUp() override {
        (void)log_path();
        auto cache = catalog::Cache::open(dir / "stations.db");
        ASSERT_TRUE(cache.ok()) << cache.error().message;
        ASSERT_TRUE(cache->upsert(initial_stations()).ok());
        paths = WorkerPaths::in(dir.path());
        // Pre-existing lists: one favorite unknown to the cache, one block.
        ASSERT_TRUE(
            write_file_atomic(paths.favorites, R"(["u-news", "u-missing", "u-jazz"])").ok());
        ASSERT_TRUE(write_file_atomic(paths.blacklist, R"(["u-bl"])").ok());
        auto c = catalog::Catalog::load(std::move(*cache), catalog::Health::load(paths.health),
                                        paths.favorites, paths.history, paths.blacklist);
        auto req = make_channel<WorkerReq>();
        auto msgs = make_channel<Msg>();
        // The test keeps the sending end for requests and the receiving end for messages; the
        // opposite ends go to the worker.
        requests = std::move(req.tx);
        messages = std::move(msgs.rx);
        // A port nothing listens on (a free port picked now could be taken
        // by another test's silent server before the request goes out).
        set_directory("http://127.0.0.1:1");
        auto spawned =
            WorkerThread::spawn(std::move(req.rx), std::move(msgs.tx), std::move(c), paths);
        ASSERT_TRUE(spawned) << spawned.error().message;
        thread.emplace(std::move(*spawned));
    }
    void TearDown() override {
        // The thread is absent when the test has ended it itself or when SetUp failed before
        // starting it.
        if (thread) (void)stop();
        unsetenv("ORVANE_DIRECTORY_URL");
    }

    // Tests call this after the worker has started but before the first request that needs the
    // network, so the worker has to look the address up at that point. The variable belongs to the
    // whole process, which is why TearDown removes it.
    void set_directory(const std::string& url) { setenv("ORVANE_DIRECTORY_URL", url.c_str(), 1); }

    // Requests are handled in order, so whatever was sent before Shutdown is still carried out.
    // Resetting the thread keeps TearDown from stopping it a second time.
    Result<void> stop() {
        requests.send(req::Shutdown{});
        Result<void> ended = thread->join();
        thread.reset();
        return ended;
    }

    // Throwing turns a silent worker into a failed test instead of one that hangs. The fatal gtest
    // assertions cannot be used here, as they need a function returning void.
    Msg next() {
        auto m = messages.recv_timeout(10s);
        if (!m) throw std::runtime_error("the worker sent nothing within 10 s");
        return std::move(*m);
    }

    // Sends a search and returns (offline flag, rows); the offline message
    // must come first.
    std::pair<bool, std::vector<StationRow>> search(BrowseFilters filters, std::string text = {}) {
        // The filters travel twice, once as they are and once turned into a query together with
        // the text. A search is answered by two messages, and both are taken here so that none is
        // left over for the next call of next().
        catalog::SearchQuery q = filters.to_query(text);
        requests.send(req::Search{filters, q});
        Msg first = next();
        auto* offline = std::get_if<msg::OfflineMode>(&first);
        EXPECT_NE(offline, nullptr) << "first message index " << first.index();
        Msg second = next();
        auto* results = std::get_if<msg::SearchResults>(&second);
        EXPECT_NE(results, nullptr) << "second message index " << second.index();
        // A message of the wrong type has already been reported above; the fallbacks only keep the
        // null pointers from being used.
        return {offline && offline->offline, results ? results->rows : std::vector<StationRow>{}};
    }

    // Round trip: everything sent before has been handled once this returns.
    void sync() {
        // LoadFacets serves as a marker because it is sure to be answered. No other message may be
        // waiting when this is called, since next() takes the oldest one.
        requests.send(req::LoadFacets{});
        Msg m = next();
        ASSERT_TRUE(std::holds_alternative<msg::FacetsLoaded>(m));
    }

    // Members are destroyed in reverse order, so the folder, declared first, goes last, after the
    // thread and the channels.
    testing::TempDir dir;
    WorkerPaths paths;
    Sender<WorkerReq> requests;
    Receiver<Msg> messages;
    std::optional<WorkerThread> thread;
};

std::vector<std::string> uuids(const std::vector<StationRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.uuid);
    return out;
}

TEST_F(WorkerFixture, EmptyQueryListsTheCacheWithoutTheNetwork) {
    testing::FakeDirectory directory("[]");
    set_directory(directory.base_url());
    // Three blanks are no criterion, so the cache is listed although a directory is reachable.
    // That is not the offline case, and the flag stays false.
    auto [offline, rows] = search({}, "   ");
    EXPECT_FALSE(offline);
    EXPECT_TRUE(directory.queries().empty());
    EXPECT_EQ(uuids(rows),
              (std::vector<std::string>{"u-jazz", "u-rock", "u-aacp", "u-news", "u-bl"}));
    // Flags come from the lists.
    EXPECT_TRUE(rows[0].favorite);
    EXPECT_FALSE(rows[0].hidden);
    // A blocked station is still listed, only marked as hidden; leaving it out is the job of
    // hide_unplayable.
    EXPECT_TRUE(rows[4].hidden);
}

TEST_F(WorkerFixture, UnreachableDirectoryFallsBackToTheCache) {
    BrowseFilters f;
    // The tag makes this a real criterion, so the worker first asks the directory that SetUp
    // pointed at a closed port.
    f.tags = {"jazz"};
    auto [offline, rows] = search(f);
    EXPECT_TRUE(offline);
    // The cache's LIKE match, then the exact tag-piece filter.
    EXPECT_EQ(uuids(rows), (std::vector<std::string>{"u-jazz", "u-aacp", "u-bl"}));
    // The reason between the parentheses depends on the network error, so only the text around it
    // is compared.
    EXPECT_NE(log_text().find("worker: online search failed ("), std::string::npos);
    EXPECT_NE(log_text().find("), falling back to offline\n"), std::string::npos);
}

TEST_F(WorkerFixture, OnlineSearchStoresTheReplyAndListsFromTheCache) {
    testing::FakeDirectory directory(
        to_json({station("u-new", "Aardvark Jazz", "DE", "jazz", "OGG", 96),
                 station("u-ru", "Excluded", "RU", "jazz", "MP3", 128)}));
    set_directory(directory.base_url());
    BrowseFilters f;
    // A row has to satisfy both groups. u-rock is from AT and passes the countries but has no jazz
    // tag, and "JAZZ" finds "jazz" because tag case is ignored.
    f.countries = {"DE", "AT"};
    f.tags = {"JAZZ"};
    auto [offline, rows] = search(f);
    EXPECT_FALSE(offline);
    ASSERT_EQ(directory.queries().size(), 1u);
    // Only the first country goes into the request.
    EXPECT_NE(directory.queries()[0].find("countrycode=DE;"), std::string::npos);
    EXPECT_EQ(directory.queries()[0].find("AT"), std::string::npos);
    // The new station is in the cache (rows come from it, ordered by name);
    // the excluded one is not.
    EXPECT_EQ(uuids(rows), (std::vector<std::string>{"u-new", "u-jazz", "u-aacp", "u-bl"}));
}

// The request does arrive, as the count of one shows, but a reply that cannot be parsed is treated
// like an unreachable directory.
TEST_F(WorkerFixture, BadDirectoryReplyFallsBackToTheCache) {
    testing::FakeDirectory directory("{not json");
    set_directory(directory.base_url());
    BrowseFilters f;
    // "delta" alone would find Delta News with codec AAC. The lower-case filter rules it out in
    // the cache lookup, although row_passes by itself ignores codec case.
    f.codecs = {"aac"};
    auto [offline, rows] = search(f, "delta");
    EXPECT_TRUE(offline);
    EXPECT_EQ(directory.queries().size(), 1u);
    EXPECT_TRUE(rows.empty()) << "the cache's codec match is exact: AAC != aac";
}

// Favorites, blocked and recent come from the id lists, not from a search, so the text has no
// effect and the directory gets no request, which the last line confirms for all three.
TEST_F(WorkerFixture, StatusListingsFollowTheirListsAndIgnoreTheQuery) {
    testing::FakeDirectory directory("[]");
    set_directory(directory.base_url());
    BrowseFilters f;
    f.status = StatusFilter::Favorites;
    auto [offline, rows] = search(f, "something else");
    EXPECT_FALSE(offline);
    // List order; the unknown uuid is skipped silently.
    EXPECT_EQ(uuids(rows), (std::vector<std::string>{"u-news", "u-jazz"}));
    for (const auto& r : rows) EXPECT_TRUE(r.favorite);
    // The log is shared by the whole process, so this also requires that no earlier test has
    // logged the text.
    EXPECT_EQ(log_text().find("station_by_uuid"), std::string::npos);

    f.status = StatusFilter::Blocked;
    auto blocked = search(f).second;
    ASSERT_EQ(uuids(blocked), (std::vector<std::string>{"u-bl"}));
    EXPECT_TRUE(blocked[0].hidden);
    EXPECT_FALSE(blocked[0].favorite);

    // RecordHistory sends no answer; the order of the channel alone makes sure that both entries
    // exist before the Recent search. The latest one comes first.
    requests.send(req::RecordHistory{"u-rock"});
    requests.send(req::RecordHistory{"u-news"});
    f.status = StatusFilter::Recent;
    auto recent = search(f).second;
    EXPECT_EQ(uuids(recent), (std::vector<std::string>{"u-news", "u-rock"}));
    EXPECT_TRUE(recent[0].favorite);
    EXPECT_FALSE(recent[1].favorite);
    EXPECT_TRUE(directory.queries().empty());
}

TEST_F(WorkerFixture, HideUnplayableDropsHiddenAndUnstableRows) {
    BrowseFilters f;
    f.hide_unplayable = true;
    f.countries = {"DE"};
    auto rows = search(f).second;
    // DE rows: jazz, aacp (unstable codec), bl (blacklisted).
    EXPECT_EQ(uuids(rows), (std::vector<std::string>{"u-jazz"}));
}

// The first two requests must produce no message at all: any reply to the blocked or the unknown
// station would reach next() before the one for u-jazz.
TEST_F(WorkerFixture, ResolveAndPlayPlaysOnlyKnownVisibleStations) {
    requests.send(req::ResolveAndPlay{"u-bl"});
    requests.send(req::ResolveAndPlay{"u-unknown"});
    requests.send(req::ResolveAndPlay{"u-jazz"});
    Msg m = next();
    auto* play = std::get_if<msg::PlayStation>(&m);
    ASSERT_NE(play, nullptr) << "index " << m.index();
    EXPECT_EQ(play->row.uuid, "u-jazz");
    EXPECT_TRUE(play->row.favorite);
    EXPECT_FALSE(play->row.hidden);
    EXPECT_EQ(play->row.url, "http://127.0.0.1:9/u-jazz");
}

// The favorites start as u-news, u-missing, u-jazz. Toggling u-rock appends it and toggling u-news
// removes it, which leaves u-missing, u-jazz, u-rock. The id unknown to the cache survives the
// save.
TEST_F(WorkerFixture, TogglesAreSavedBySaveAllAndAtShutdown) {
    requests.send(req::ToggleFavorite{"u-rock"});
    requests.send(req::ToggleFavorite{"u-news"});
    requests.send(req::ToggleBlacklist{"u-bl"});  // already blocked: unblocks
    requests.send(req::ToggleBlacklist{"u-aacp"});
    // The worker writes on its own thread, so a file may be read only after a round trip.
    sync();
    // Nothing is written before SaveAll.
    EXPECT_EQ(*read_file(paths.blacklist), R"(["u-bl"])");
    requests.send(req::SaveAll{});
    sync();
    EXPECT_EQ(catalog::decode_id_list(*read_file(paths.favorites)),
              (std::vector<std::string>{"u-missing", "u-jazz", "u-rock"}));
    EXPECT_EQ(catalog::decode_id_list(*read_file(paths.blacklist)),
              (std::vector<std::string>{"u-aacp"}));

    requests.send(req::RecordHistory{"u-rock"});
    // No SaveAll precedes this, so the history entry can only have been written by the shutdown
    // itself.
    EXPECT_TRUE(stop().ok());
    EXPECT_EQ(catalog::decode_id_list(*read_file(paths.history)),
              (std::vector<std::string>{"u-rock"}));
}

// Unlike the toggles, failure counts reach the disk without SaveAll. After three failures the
// station is still listed but hidden, and asking to play it gives no answer, so the reply to the
// next request arrives first.
TEST_F(WorkerFixture, FailuresAreSavedAtOnceAndHideAfterThree) {
    for (int i = 0; i < 3; ++i) requests.send(req::RecordFailure{"u-news"});
    sync();
    auto counts = catalog::decode_health(*read_file(paths.health));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->at("u-news"), 3u);
    BrowseFilters f;
    // u-news is the only French station, so exactly one row is expected.
    f.countries = {"FR"};
    auto rows = search(f).second;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].hidden);
    requests.send(req::ResolveAndPlay{"u-news"});
    requests.send(req::ResolveAndPlay{"u-rock"});
    Msg m = next();
    ASSERT_TRUE(std::holds_alternative<msg::PlayStation>(m));
    EXPECT_EQ(std::get<msg::PlayStation>(m).row.uuid, "u-rock");
}

// The 15 new stations bring 15 country codes and 15 tags, more than the limit of ten for each
// list.
TEST_F(WorkerFixture, FacetsHoldAtMostTenValues) {
    std::vector<Station> many;
    for (int i = 0; i < 15; ++i)
        many.push_back(station("m" + std::to_string(i), "S" + std::to_string(i),
                               std::string(1, char('A' + i)) + "X", "t" + std::to_string(i), "MP3",
                               1));
    // Stored through an online search.
    testing::FakeDirectory directory(to_json(many));
    set_directory(directory.base_url());
    // The text "s" is there to make the worker go online, which an empty query would not do. The
    // rows are dropped, but both replies have to be taken before the facets can be read.
    search({}, "s");
    requests.send(req::LoadFacets{});
    Msg m = next();
    auto* facets = std::get_if<msg::FacetsLoaded>(&m);
    ASSERT_NE(facets, nullptr);
    EXPECT_EQ(facets->facets.countries.size(), 10u);
    EXPECT_EQ(facets->facets.tags.size(), 10u);
    EXPECT_LE(facets->facets.codecs.size(), 10u);
    // 15 new MP3 stations and three from the seed make 18; the most frequent value comes first.
    // The blocked station is counted as well.
    EXPECT_EQ(facets->facets.codecs.front(), (std::pair<std::string, uint32_t>{"MP3", 18}));
}

// save_all is called directly on the test's thread with a second catalog, so the fixture's worker
// and its files are not involved. Both log lines are expected, which means that a failure to save
// the lists must not keep the health save from being tried.
TEST_F(WorkerFixture, SaveFailuresAreLoggedAndTheWorkerGoesOn) {
    // A file where the data folder should be: every save fails.
    auto blocked_dir = dir / "not-a-dir";
    ASSERT_TRUE(write_file_atomic(blocked_dir, "x").ok());
    WorkerPaths bad = WorkerPaths::in(blocked_dir);
    auto cache = catalog::Cache::open(dir / "other.db");
    ASSERT_TRUE(cache.ok());
    catalog::Catalog c(std::move(*cache), catalog::Health{});
    save_all(c, bad);
    std::string log = log_text();
    EXPECT_NE(log.find("worker: failed to save favorites/history/blacklist: "), std::string::npos);
    EXPECT_NE(log.find("worker: failed to save health: "), std::string::npos);
}

TEST_F(WorkerFixture, ClosedRequestChannelEndsTheWorkerWithASave) {
    requests.send(req::ToggleFavorite{"u-rock"});
    // Replacing the sender closes the channel without a Shutdown request. stop() cannot be used
    // after this, so the test joins and resets the thread itself.
    requests = Sender<WorkerReq>();  // the last sender goes
    EXPECT_TRUE(thread->join().ok());
    thread.reset();
    EXPECT_EQ(catalog::decode_id_list(*read_file(paths.favorites)),
              (std::vector<std::string>{"u-news", "u-missing", "u-jazz", "u-rock"}));
}

// The servers are tried in the order of the list: one refuses the connection, one answers 503 and
// the third works. From then on the worker stays with the third, so the count for the busy one
// remains at one.
TEST_F(WorkerFixture, FailingServersArePassedAndTheWorkingOneKeptForTheRun) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::free_port());
    testing::FakeDirectory busy, good;
    busy.answer(503, "[]");
    good.answer(200, to_json({station("u-new", "Aardvark Jazz", "DE", "jazz", "OGG", 96)}));
    set_directory(refused + "," + busy.base_url() + "," + good.base_url());

    auto [offline, rows] = search({}, "aardvark");
    EXPECT_FALSE(offline);
    EXPECT_EQ(uuids(rows), (std::vector<std::string>{"u-new"}));
    EXPECT_EQ(busy.targets().size(), 1u);

    // The reply still contains only u-new, but the rows come from the cache and are matched
    // against "alpha", so only Alpha Jazz is listed.
    auto [offline2, rows2] = search({}, "alpha");
    EXPECT_FALSE(offline2);
    EXPECT_EQ(uuids(rows2), (std::vector<std::string>{"u-jazz"}));
    EXPECT_EQ(busy.targets().size(), 1u) << "the next search goes straight to the working server";
    EXPECT_EQ(good.targets().size(), 2u);

    // Click reports go to the same server; a failed one is only logged.
    requests.send(req::ReportClick{"u-jazz"});
    requests.send(req::ReportClick{"no/such id"});
    sync();
    EXPECT_EQ(good.targets().back(), "/json/url/u-jazz");
    // Two searches and one click make three. The malformed id is turned down before any request is
    // sent.
    EXPECT_EQ(good.targets().size(), 3u);
    EXPECT_NE(log_text().find("worker: click report failed (not a station id: no/such id)"),
              std::string::npos);
}

// A worker whose cache holds nothing yet: the first start.
class EmptyCacheWorker : public WorkerFixture {
protected:
    // The fixture still creates the database and the id lists; only the stations are missing.
    std::vector<Station> initial_stations() const override { return {}; }
};

TEST_F(EmptyCacheWorker, FirstSearchFetchesTheMostPlayedStationsAndTheirFacets) {
    testing::FakeDirectory directory;
    directory.answer(200, to_json({station("u-top", "Top Hits", "FR", "pop", "MP3", 128),
                                   station("u-two", "Second", "DE", "news", "AAC", 64)}));
    set_directory(directory.base_url());
    // Sent by hand because an empty cache puts a facets message before the usual two, and search()
    // expects the offline flag first.
    requests.send(req::Search{{}, BrowseFilters{}.to_query("")});
    Msg facets = next();
    ASSERT_TRUE(std::holds_alternative<msg::FacetsLoaded>(facets)) << facets.index();
    EXPECT_FALSE(std::get<msg::FacetsLoaded>(facets).facets.countries.empty());
    Msg offline = next();
    ASSERT_TRUE(std::holds_alternative<msg::OfflineMode>(offline));
    EXPECT_FALSE(std::get<msg::OfflineMode>(offline).offline);
    Msg results = next();
    ASSERT_TRUE(std::holds_alternative<msg::SearchResults>(results));
    // Sorted by name, "Second" before "Top Hits", and not in the order of the reply.
    EXPECT_EQ(uuids(std::get<msg::SearchResults>(results).rows),
              (std::vector<std::string>{"u-two", "u-top"}));
    EXPECT_EQ(directory.targets(),
              (std::vector<std::string>{"/json/stations/search?order=clickcount&reverse=true&"
                                        "hidebroken=true&limit=500"}));

    // Later searches without criteria list the cache as before.
    auto [offline2, rows2] = search({});
    EXPECT_FALSE(offline2);
    EXPECT_EQ(rows2.size(), 2u);
    EXPECT_EQ(directory.targets().size(), 1u);
}

// The first fetch is tried once per run. The second search finds a working server and the cache
// still empty, yet sends nothing, so the user sees an empty list that is not marked offline.
TEST_F(EmptyCacheWorker, OfflineFirstStartAsksOnceAndSaysOffline) {
    auto [offline, rows] = search({});
    EXPECT_TRUE(offline);
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(log_text().find("worker: first fetch failed ("), std::string::npos);
    testing::FakeDirectory directory;
    set_directory(directory.base_url());
    auto [offline2, rows2] = search({});
    EXPECT_FALSE(offline2) << "no request, so not offline";
    EXPECT_TRUE(directory.targets().empty());
}

TEST(RowFilter, KeepsRowsMatchingEverySelectedGroup) {
    // The fields are set by position, so a field added to or moved within StationRow changes what
    // these values mean. The mixed case and the blanks around the tags are there for the cases
    // below.
    StationRow row{"u",   "n", "http://x", "at", " Rock , Classic Rock,Ünïcode",
                   "mp3", 192, false,      false};
    struct Case {
        const char* what;
        BrowseFilters filters;
        bool keep;
    };
    // Starts from default filters and changes only what the case is about, so all other groups
    // stay empty and let every row through.
    auto with = [](auto edit) {
        BrowseFilters f;
        edit(f);
        return f;
    };
    // Within a group one match is enough, but every group that is set must match. The tags split
    // into "rock", "classic rock" and "ünïcode"; a wanted tag has to equal a whole piece, so
    // "class" finds nothing. The minimum bitrate is inclusive: 192 passes at 192.
    std::vector<Case> cases = {
        {"no filters", {}, true},
        {"country any of, ASCII case", with([](auto& f) {
             f.countries = {"DE", "AT"};
         }),
         true},
        {"country not listed", with([](auto& f) { f.countries = {"DE"}; }), false},
        {"codec case", with([](auto& f) { f.codecs = {"MP3"}; }), true},
        {"codec other", with([](auto& f) { f.codecs = {"AAC"}; }), false},
        {"tag piece trimmed and lowered", with([](auto& f) { f.tags = {"CLASSIC ROCK"}; }), true},
        {"tag full Unicode lowering", with([](auto& f) { f.tags = {"ÜNÏCODE"}; }), true},
        {"tag substring is not a piece", with([](auto& f) { f.tags = {"class"}; }), false},
        {"any tag of several", with([](auto& f) {
             f.tags = {"pop", "rock"};
         }),
         true},
        {"bitrate at the minimum", with([](auto& f) { f.bitrate_min = 192; }), true},
        {"bitrate below", with([](auto& f) { f.bitrate_min = 256; }), false},
        {"all groups at once", with([](auto& f) {
             f.countries = {"AT"};
             f.codecs = {"mp3"};
             f.tags = {"rock"};
             f.bitrate_min = 128;
         }),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(row_passes(row, c.filters), c.keep) << c.what;

    StationRow empty_tags = row;
    empty_tags.tags = "";
    // A row without tags cannot satisfy a tag filter and is dropped.
    EXPECT_FALSE(row_passes(empty_tags, with([](auto& f) { f.tags = {"rock"}; })));
}

// The answer decides whether a search goes online or just lists the cache. A name of blanks does
// not count, but a minimum bitrate of zero does: what matters is that it is set, not its value.
TEST(QueryCriterion, BlankNameAndEmptyFieldsAreNoCriterion) {
    struct Case {
        catalog::SearchQuery q;
        bool criterion;
    };
    std::vector<Case> cases = {
        {{}, false},
        {{.name = " \t "}, false},
        {{.name = "", .countrycode = "", .language = "", .tag = "", .codec = ""}, false},
        {{.name = "x"}, true},
        {{.tag = "jazz"}, true},
        {{.codec = "MP3"}, true},
        {{.bitrate_min = 0}, true},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(query_has_criterion(cases[i].q), cases[i].criterion) << "case " << i;
}

}  // namespace
}  // namespace orvane::tui::worker

namespace orvane::tui::worker {
namespace {

// The song log's requests through the worker: what it writes, what it lists
// and plays, and the song playing at the end written with its time.
TEST_F(WorkerFixture, SongLogRequestsWriteListLikeAndPlay) {
    using catalog::HeardSong;
    // The start lies an hour back so that playing times can be checked without waiting. The second
    // song begins 60 s later, which ends the first with exactly 60 s played.
    const auto t0 = catalog::song_log::Clock::now() - 1h;
    const HeardSong jazz{"u-jazz", "Alpha Jazz", "http://127.0.0.1:9/u-jazz", "Bird - Ornithology"};
    // A stream opened by address has no station id, and its address stands in for the name too.
    const HeardSong loose{"", "http://127.0.0.1:9/loose", "http://127.0.0.1:9/loose", "Loose"};
    requests.send(req::SongHeard{jazz, t0});
    // The request names no song: it applies to the one heard last, so it has to come before the
    // second SongHeard.
    requests.send(req::LikeSong{});
    Msg liked = next();
    ASSERT_TRUE(std::holds_alternative<msg::SongLiked>(liked));
    EXPECT_EQ(std::get<msg::SongLiked>(liked).mark.heard, jazz);
    EXPECT_TRUE(std::get<msg::SongLiked>(liked).mark.liked);
    requests.send(req::SongHeard{loose, t0 + 60s});

    // The search ignores case, "ORNITH" finding "Ornithology", and the reply repeats the query and
    // the flag it belongs to.
    requests.send(req::LoadSongs{"ORNITH", true});
    Msg listed = next();
    ASSERT_TRUE(std::holds_alternative<msg::SongsLoaded>(listed));
    const auto& loaded = std::get<msg::SongsLoaded>(listed);
    EXPECT_EQ(loaded.query, "ORNITH");
    EXPECT_TRUE(loaded.liked_only);
    ASSERT_EQ(loaded.rows.size(), 1u);
    EXPECT_EQ(loaded.rows[0].heard, jazz);
    EXPECT_EQ(loaded.rows[0].played, 60s);

    // A cached station plays as the list would play it; a stream without a
    // station id opens its address again.
    requests.send(req::PlaySongStation{jazz});
    Msg play = next();
    ASSERT_TRUE(std::holds_alternative<msg::PlayStation>(play));
    EXPECT_EQ(std::get<msg::PlayStation>(play).row.uuid, "u-jazz");
    EXPECT_TRUE(std::get<msg::PlayStation>(play).row.favorite);
    requests.send(req::PlaySongStation{loose});
    Msg open = next();
    ASSERT_TRUE(std::holds_alternative<msg::Remote>(open));
    EXPECT_EQ(std::get<msg::Remote>(open).command,
              audio::media::Command(audio::media::cmd::OpenUri{loose.station_url}));

    // The song playing when the worker ends played until then.
    ASSERT_TRUE(stop().ok());
    // The database is opened again only after the worker has ended, because ending is what writes
    // the last song's time. The list has the newest song first; it began 59 minutes ago, hence the
    // lower bound.
    auto cache = catalog::Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache);
    auto rows = cache->song_log().list({});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->front().heard, loose);
    EXPECT_GE(rows->front().played, 59min);
}

// The first Notice among the next messages (facets may come before it).
std::string next_notice(Receiver<Msg>& messages) {
    // Messages of other types are taken and dropped, at most five in all, and the first timeout
    // ends the wait. The fixed text returned then makes the comparison in the test fail readably.
    for (int i = 0; i < 5; ++i) {
        auto m = messages.recv_timeout(10s);
        if (!m) break;
        if (auto* n = std::get_if<msg::Notice>(&*m)) return n->text;
    }
    return "(no notice)";
}

// An own station saved through the worker gets no click report and no vote;
// a directory station gets one vote a day.
TEST_F(WorkerFixture, OwnStationsReachTheDirectoryNeverAndVotesOnceADay) {
    testing::FakeDirectory directory("[]");
    set_directory(directory.base_url());

    // No id is set; the station gets one when it is saved, and the test finds it through the row's
    // own flag.
    Station mine;
    mine.name = "Mine";
    mine.url = mine.url_resolved = "http://127.0.0.1:9/mine";
    mine.own = 1;
    requests.send(req::SaveOwnStation{mine});
    EXPECT_EQ(next_notice(messages), "added Mine");
    BrowseFilters all;
    auto [offline, rows] = search(all);
    std::string own_id;
    for (const StationRow& r : rows)
        if (r.own) own_id = r.uuid;
    // 36 characters is the length of a UUID written with hyphens. An own station that is not
    // listed leaves the string empty and fails here as well.
    ASSERT_EQ(own_id.size(), 36u);

    // A click on an own station is dropped without a message, while a vote is answered with a
    // reason. The exact list of requests below shows that neither reached the directory.
    requests.send(req::ReportClick{own_id});
    requests.send(req::Vote{own_id});
    EXPECT_EQ(next_notice(messages), "votes go to the directory: your own stations get none");
    requests.send(req::ReportClick{"u-jazz"});
    requests.send(req::Vote{"u-jazz"});
    EXPECT_EQ(next_notice(messages), "voted for Alpha Jazz: voted for station successfully");
    // The repeat is refused before anything is sent, so the list of requests holds a single vote.
    requests.send(req::Vote{"u-jazz"});
    EXPECT_EQ(next_notice(messages), "you voted for Alpha Jazz today already");
    EXPECT_EQ(directory.targets(),
              (std::vector<std::string>{"/json/url/u-jazz", "/json/vote/u-jazz"}));

    requests.send(req::RemoveOwnStation{own_id});
    EXPECT_EQ(next_notice(messages), "deleted");
    auto [offline2, rows2] = search(all);
    for (const StationRow& r : rows2) EXPECT_NE(r.uuid, own_id);
}

// The day decides: the same day sends nothing more, the next day again.
TEST(VoteDays, OneRequestPerStationPerDay) {
    (void)log_path();
    testing::TempDir dir;
    testing::FakeDirectory directory("[]");
    auto cache = catalog::Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE(cache->upsert(seed_stations()).ok());
    // handle_vote is called without a worker thread, which lets the test pass the day in as text
    // instead of waiting for a new one.
    catalog::Catalog catalog(std::move(*cache), catalog::Health());
    WorkerState state{catalog::Directory({directory.base_url()})};
    auto channel = make_channel<Msg>();
    auto notice = [&] {
        auto m = channel.rx.recv_timeout(1s);
        return m && std::holds_alternative<msg::Notice>(*m) ? std::get<msg::Notice>(*m).text
                                                            : std::string("(none)");
    };
    handle_vote(state, catalog, "u-rock", "2024-05-01", channel.tx);
    EXPECT_EQ(notice(), "voted for Bravo Rock: voted for station successfully");
    handle_vote(state, catalog, "u-rock", "2024-05-01", channel.tx);
    EXPECT_EQ(notice(), "you voted for Bravo Rock today already");
    handle_vote(state, catalog, "u-news", "2024-05-01", channel.tx);
    EXPECT_EQ(notice(), "voted for Delta News: voted for station successfully");
    // The day is kept per station: u-news could vote on the same day as u-rock, and u-rock can
    // vote again as soon as the date differs.
    handle_vote(state, catalog, "u-rock", "2024-05-02", channel.tx);
    EXPECT_EQ(notice(), "voted for Bravo Rock: voted for station successfully");
    EXPECT_EQ(
        directory.targets(),
        (std::vector<std::string>{"/json/vote/u-rock", "/json/vote/u-news", "/json/vote/u-rock"}));
    handle_vote(state, catalog, "u-unknown", "2024-05-02", channel.tx);
    EXPECT_EQ(notice(), "vote: the station is not in the cache");

    // A directory that cannot be reached: nothing remembered, so a later
    // try is not refused.
    WorkerState away{catalog::Directory({"http://127.0.0.1:1"})};
    // The state is new but the catalog is the same, because the days of past votes are kept in the
    // cache.
    handle_vote(away, catalog, "u-jazz", "2024-05-02", channel.tx);
    EXPECT_EQ(notice().rfind("vote failed: ", 0), 0u);
    EXPECT_EQ(*catalog.cache().vote_day("u-jazz"), std::nullopt);
    // Ten characters is the length of a date such as 2024-05-01, the form used in the calls above.
    EXPECT_EQ(today().size(), 10u);
}

}  // namespace
}  // namespace orvane::tui::worker

namespace orvane::tui::worker {
namespace {

// A station's loudness saved by one run comes back to the next: the worker
// sends what the cache has learned as soon as it starts.
TEST_F(WorkerFixture, LearnedLoudnessIsSavedAndSentAtTheNextStart) {
    requests.send(req::SaveLoudness{"u-jazz", -26.5f, 45.0f});
    requests.send(req::SaveLoudness{"u-news", 5.0f, 45.0f});  // refused: logged, not stored
    sync();
    ASSERT_TRUE(stop().ok());

    // A second run on the same files: the first worker has to be gone and its data saved before
    // they are loaded again.
    auto cache = catalog::Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache);
    auto c = catalog::Catalog::load(std::move(*cache), catalog::Health::load(paths.health),
                                    paths.favorites, paths.history, paths.blacklist);
    auto req = make_channel<WorkerReq>();
    auto msgs = make_channel<Msg>();
    auto again = WorkerThread::spawn(std::move(req.rx), std::move(msgs.tx), std::move(c), paths);
    ASSERT_TRUE(again) << again.error().message;
    // The test uses its own channels here. The message comes without any request, and only when
    // something has been learned: with an empty table the other tests get the reply to their first
    // request first.
    auto first = msgs.rx.recv_timeout(10s);
    ASSERT_TRUE(first);
    auto* learned = std::get_if<msg::LoudnessLearned>(&*first);
    ASSERT_NE(learned, nullptr) << "first message index " << first->index();
    const std::unordered_map<std::string, float> want = {{"u-jazz", -26.5f}};
    // The whole map is compared, so the refused value for u-news must be missing. -26.5 has an
    // exact binary form, which makes comparing floats for equality reliable.
    EXPECT_EQ(learned->lufs, want);
    // Here req is both the local channel and a namespace. The name before :: is looked up among
    // namespaces and types only, so both uses work in one line.
    req.tx.send(req::Shutdown{});
    EXPECT_TRUE(again->join().ok());
}

}  // namespace
}  // namespace orvane::tui::worker
