// `orvane songs` run as a user does, on a cache file the test prepared, in a
// fixed time zone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/catalog/cache.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace orvane::testing;
using namespace std::chrono_literals;
using orvane::catalog::Song;

namespace {

// Runs the built program's songs command as a child process and compares its exit code, output and
// error text with what is expected. SetUp stores five songs in stations.db under a temporary
// folder, and run() points the program at that folder, so the inserted songs are the ones it
// prints. The expected rows are built once by line() and shared by the cases, so a change of the
// printed layout is made there. One song carries control characters, to show how text from a
// station reaches the terminal and the JSON.
class SongsCommand : public ::testing::Test {
protected:
    // Must stay above data, whose initializer uses it: members are initialized in the order they
    // are declared.
    TempDir tmp;
    fs::path data = tmp / "data";

    void SetUp() override {
        fs::create_directories(data);
        auto cache = orvane::catalog::Cache::open(data / "stations.db");
        ASSERT_TRUE(cache) << cache.error().message;
        orvane::catalog::SongLog log = cache->song_log();
        // 2024-03-01 00:00:00 UTC and minutes after it.
        const auto t0 = orvane::catalog::song_log::Time(std::chrono::seconds(1709251200));
        // An ASSERT inside the lambda returns from the lambda alone: a failed insert is recorded,
        // but the later songs are still added.
        auto add = [&](std::string station, std::string title, int minute, bool liked) {
            Song s;
            s.heard = {"id-" + station, station, "http://127.0.0.1/" + station, std::move(title)};
            s.started = t0 + std::chrono::minutes(minute);
            s.played = 185s;
            s.liked = liked;
            ASSERT_TRUE(log.insert(s));
        };
        add("Jazz FM", "Miles Davis - So What", 0, true);
        add("Nordic", "Björk - Jóga", 5, false);
        add("Jazz FM", "Nina Simone - Feeling Good", 60, false);
        // The upper-case Ö makes the search for "björk" fold case beyond ASCII. 24 * 60 minutes is
        // exactly midnight on 2 March, the bound of one --since case.
        add("Nordic", "BJÖRK - Hyperballad", 24 * 60, true);
        add("Evil\x1b[2J", "Title\x1b]0;owned\x07\nnext", 24 * 60 + 1, false);
    }

    ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {ORVANE_BINARY, "songs"});
        ProcessOptions opts;
        opts.env["ORVANE_DATA_DIR"] = data.string();
        opts.env["TZ"] = "UTC";
        opts.timeout = 20s;
        return run_process(args, opts);
    }
};

// A line as a user reads it: the time, the station in 24 columns, the title.
std::string line(const std::string& time, const std::string& station, size_t station_chars,
                 const std::string& title) {
    // Pads by characters, not bytes: the hostile station is 8 characters but 10 bytes, so it takes
    // 16 spaces. station_chars must not exceed 24, as the unsigned difference would wrap.
    return time + "  " + station + std::string(24 - station_chars, ' ') + "  " + title;
}

// U+FFFD in UTF-8: three bytes, one character. It stays above the rows that use it, since these
// constants are initialized from top to bottom.
const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kHostileLine = line("2024-03-02 00:01:00", "Evil" + kReplacement + "[2J", 8,
                                      "Title" + kReplacement + "]0;owned" + kReplacement + " next");
const std::string kHyperballad = line("2024-03-02 00:00:00", "Nordic", 6, "BJÖRK - Hyperballad");
const std::string kFeelingGood =
    line("2024-03-01 01:00:00", "Jazz FM", 7, "Nina Simone - Feeling Good");
const std::string kJoga = line("2024-03-01 00:05:00", "Nordic", 6, "Björk - Jóga");
const std::string kSoWhat = line("2024-03-01 00:00:00", "Jazz FM", 7, "Miles Davis - So What");

TEST_F(SongsCommand, PrintsOneLinePerSongAsEachOptionSelects) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // Rows come newest first. --since includes its bound: 01:00 keeps the song of minute 60.
    // --search looks at station and title, and options narrow each other: in the combined case
    // Jóga passes the date and the search but is not liked.
    const Case cases[] = {
        {{}, {kHostileLine, kHyperballad, kFeelingGood, kJoga, kSoWhat}},
        {{"--since", "2024-03-01 01:00"}, {kHostileLine, kHyperballad, kFeelingGood}},
        {{"--since", "2024-03-02"}, {kHostileLine, kHyperballad}},
        {{"--search", "björk"}, {kHyperballad, kJoga}},
        {{"--search", "jazz fm"}, {kFeelingGood, kSoWhat}},
        {{"--liked"}, {kHyperballad, kSoWhat}},
        {{"--liked", "--search", "BJÖRK", "--since", "2024-03-01T00:05:00"}, {kHyperballad}},
        {{"--search", "nothing like this"}, {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        ProcessResult r = run(c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(lines_of(r.out), c.lines);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape reaches the terminal";
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(SongsCommand, JsonGivesOneObjectPerLine) {
    ProcessResult r = run({"--json", "--since", "2024-03-01 01:00"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // The count is asserted before the objects are indexed, since objects[2] needs three lines.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines) objects.push_back(nlohmann::json::parse(line));
    // Compared as parsed values, so key order and spacing do not matter, but a missing or
    // additional key fails.
    EXPECT_EQ(objects[1], nlohmann::json::parse(R"({"time": "2024-03-02T00:00:00+00:00",
        "station": "Nordic", "station_id": "id-Nordic", "station_url": "http://127.0.0.1/Nordic",
        "title": "BJÖRK - Hyperballad", "played_s": 185, "liked": true})"));
    EXPECT_EQ(objects[2]["liked"], false);
    // The hostile texts come cleaned, as the plain lines show them.
    EXPECT_EQ(objects[0]["title"], "Title" + kReplacement + "]0;owned" + kReplacement + " next");
    EXPECT_EQ(objects[0]["station"], "Evil" + kReplacement + "[2J");
    EXPECT_EQ(r.out.find("\\u001b"), std::string::npos) << r.out;
}

TEST_F(SongsCommand, ABadDateIsAUsageErrorAndAnEmptyLogPrintsNothing) {
    // 2024 is a leap year, yet February ends on the 29th. The others are a wrong field order, an
    // hour past 23 and an empty value.
    for (const char* date : {"2024-02-30", "01.03.2024", "2024-03-01 25:00", ""}) {
        ProcessResult r = run({"--since", date});
        EXPECT_EQ(r.exit_code, 2) << date;
        EXPECT_NE(r.err.find("--since"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    fs::remove(data / "stations.db");
    ProcessResult empty = run({});
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

}  // namespace
