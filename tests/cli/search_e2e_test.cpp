// Runs a private copy of the built program the way a user does, against a
// local stand-in for the station directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <sqlite3.h>

#include "app/cli/report.hpp"
#include "core/catalog/cache.hpp"
#include "core/util/file.hpp"
#include "core/util/version.hpp"
#include "tests/support/catalog_directory.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace orvane::testing;

namespace {

// Gives each test its own folder, its own copy of the program and its own directory server. The
// copy matters because the program by default keeps its data beside its executable, so tests
// sharing one binary would share a cache. The member order matters too: the paths are built from
// tmp, which therefore has to be declared first.
class SearchE2E : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path bin_dir = tmp / "bin";
    fs::path exe = bin_dir / "orvane";
    fs::path data = bin_dir / "data";
    FakeDirectory directory;

    void SetUp() override {
        fs::create_directories(bin_dir);
        // copy_file carries the permission bits over, so the copy can be executed.
        fs::copy_file(ORVANE_BINARY, exe);
    }

    // Runs the program to its end and returns its output and exit code. An empty program means the
    // private copy, and empty directory_urls means the fixture's own server; several servers are
    // given as one comma-separated string, tried in that order.
    ProcessResult run(std::vector<std::string> args, const fs::path& program = {},
                      std::optional<std::string> data_dir_env = std::nullopt,
                      const std::string& directory_urls = {}) {
        args.insert(args.begin(), (program.empty() ? exe : program).string());
        ProcessOptions opts;
        opts.env["ORVANE_DIRECTORY_URL"] =
            directory_urls.empty() ? directory.base_url() : directory_urls;
        // The entry is made even for nullopt, which is distinct from an empty string; the tests of
        // the default folder pass nullopt.
        opts.env["ORVANE_DATA_DIR"] = data_dir_env;
        opts.cwd = tmp.path();
        opts.timeout = std::chrono::seconds(30);
        return run_process(args, opts);
    }

    // Opens the cache from the test process instead of trusting the program's output. The ids come
    // back sorted, so callers compare them with a sorted list whatever order the cache returns.
    std::vector<std::string> cached_uuids() {
        auto cache = orvane::catalog::Cache::open(data / "stations.db");
        EXPECT_TRUE(cache.ok());
        auto all = cache->list_all();
        EXPECT_TRUE(all.ok());
        std::vector<std::string> out;
        for (const auto& s : *all) out.push_back(s.stationuuid);
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The cache orders by name, in byte order; stations of equal names may come
// in any order, so compare the lines as a set and check the order of the
// stations' names (found through their lines) separately.
void expect_same_lines_by_name(const std::string& got, const std::string& expected) {
    // Sorting keeps duplicates, so a line that is missing, extra or printed twice makes the two
    // lists differ.
    EXPECT_EQ(sorted(lines_of(got)), sorted(lines_of(expected)));
    auto reply = orvane::catalog::decode_stations(fixture("catalog/reply_mixed.json"));
    ASSERT_TRUE(reply.ok());
    std::map<std::string, std::string> name_of_line;
    for (const auto& s : *reply) {
        std::string line = orvane::cli::result_line(s);
        // The key drops the newline that ends result_line, to match the lines as lines_of splits
        // them. The value is the raw name, because the printed one may have padding or replaced
        // characters that would change the order.
        name_of_line[line.substr(0, line.size() - 1)] = s.name;
    }
    auto lines = lines_of(got);
    // Each line is compared with the one before it, so equal names pass in either order. Comparing
    // std::string goes byte by byte, like the order expected of the cache.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE(name_of_line[lines[i - 1]], name_of_line[lines[i]])
            << "not by name at line " << i;
}

// Counts matches that do not overlap, as each search resumes after the whole previous match: "aa"
// is found once in "aaa". The text looked for must not be empty, or the position would never
// advance.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
    return n;
}

}  // namespace

TEST_F(SearchE2E, OnlineSearchPrintsCachesAndOfflineFindsIt) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    auto online = run({"--name", "jazz"});
    ASSERT_EQ(online.exit_code, 0) << online.err;
    EXPECT_EQ(online.err, "");
    // Every station of the reply in its order, the excluded ones too.
    EXPECT_EQ(online.out, fixture("catalog/expected_online.txt") + "\n19 stations (cached to " +
                              data.string() + ")\n");
    // The whole list is compared, so this also proves that the search took a single request.
    EXPECT_EQ(directory.targets(), std::vector<std::string>{"/json/stations/search?name=jazz"});
    EXPECT_EQ(directory.last_user_agent(), std::string(orvane::kUserAgent));

    // The cache holds the reply minus the five excluded stations.
    auto reply = orvane::catalog::decode_stations(fixture("catalog/reply_mixed.json"));
    ASSERT_TRUE(reply.ok());
    std::vector<std::string> kept;
    for (const auto& s : *reply)
        if (!orvane::catalog::is_excluded(s)) kept.push_back(s.stationuuid);
    // kept is worked out with is_excluded, the same rule that the program's library offers. The
    // fixed 14 (19 minus 5) keeps a change to that rule from shifting both sides of the next check
    // unnoticed.
    EXPECT_EQ(kept.size(), 14u);
    EXPECT_EQ(cached_uuids(), sorted(kept));

    auto offline = run({"--offline", "--name", "jazz"});
    ASSERT_EQ(offline.exit_code, 0) << offline.err;
    expect_same_lines_by_name(offline.out, fixture("catalog/expected_offline_jazz.txt"));

    auto all = run({"--offline"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    expect_same_lines_by_name(all.out, fixture("catalog/expected_offline_all.txt"));
    // Filters other than the name are ignored offline.
    auto country = run({"--offline", "--country", "CZ", "--bitrate-min", "999"});
    // No station has to match CZ or 999 kbps here: the output must equal the unfiltered listing
    // byte for byte.
    EXPECT_EQ(country.out, all.out);
    EXPECT_EQ(directory.targets().size(), 1u);  // offline never asks the directory
}

TEST_F(SearchE2E, FailingDirectoryServersArePassed) {
    // The list runs from a port meant to refuse connections, to a server answering 503, to a
    // working one, so both kinds of failure have to be passed before the search succeeds.
    const std::string refused = "http://127.0.0.1:" + std::to_string(free_port());
    FakeDirectory busy;
    busy.answer(503, "[]");
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    auto online = run({"--name", "jazz"}, {}, std::nullopt,
                      refused + "," + busy.base_url() + "," + directory.base_url());
    ASSERT_EQ(online.exit_code, 0) << online.err;
    // Servers that were passed over leave no trace on standard error once a later one answers.
    EXPECT_EQ(online.err, "");
    EXPECT_EQ(online.out, fixture("catalog/expected_online.txt") + "\n19 stations (cached to " +
                              data.string() + ")\n");
    // One target on each server shows that a failing server is asked once and not retried within
    // the search.
    EXPECT_EQ(busy.targets(), std::vector<std::string>{"/json/stations/search?name=jazz"});
    EXPECT_EQ(directory.targets(), std::vector<std::string>{"/json/stations/search?name=jazz"});

    // With every server failing, the last failure is the error.
    auto failed = run({"--name", "jazz"}, {}, std::nullopt, refused + "," + busy.base_url());
    // The 503 server is last in this list, so its status is what the report has to name, not the
    // refused connection before it.
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.err.find("HTTP status server error (503)"), std::string::npos) << failed.err;
}

TEST_F(SearchE2E, OfflineHidesStationsThatKeepFailing) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    // The directory gives its set answer whatever is asked, so a tag search fills the cache with
    // the same 14 stations as a name search.
    ASSERT_EQ(run({"--tag", "jazz"}).exit_code, 0);
    // ČRo Jazz failed three times, FLUX FM twice.
    auto reply = orvane::catalog::decode_stations(fixture("catalog/reply_mixed.json"));
    ASSERT_TRUE(reply.ok());
    // The health file is keyed by station id, so the ids are looked up by name in the fixture.
    std::string cro, flux;
    for (const auto& s : *reply) {
        if (s.name == "ČRo Jazz") cro = s.stationuuid;
        if (s.name == "FLUX FM Jazzradio Schwarzenstein") flux = s.stationuuid;
    }
    // The counts sit on both sides of the limit: 3 failures hide a station, 2 still show it.
    ASSERT_TRUE(orvane::write_file_atomic(data / "station_health.json",
                                          "{\"" + cro + "\": 3, \"" + flux + "\": 2}")
                    .ok());
    auto all = run({"--offline"});
    ASSERT_EQ(all.exit_code, 0);
    EXPECT_EQ(count_of(all.out, "ČRo Jazz"), 0);
    EXPECT_EQ(count_of(all.out, "FLUX FM"), 1);
    // 14 cached stations minus the hidden one leave 13 lines, which also shows that an offline
    // listing has no summary line.
    EXPECT_EQ(lines_of(all.out).size(), 13u);
}

TEST_F(SearchE2E, QueryStringsAndEmptyReply) {
    // Parameters follow a fixed order (name, countrycode, tag) however the options were typed. A
    // space becomes + and & becomes %26, so the name cannot split the query. An empty name or a
    // zero bitrate is still sent, while --no-emoji stays out of the request.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bitrate-min", "0"}, "/json/stations/search?bitrateMin=0"},
        {{"--name", ""}, "/json/stations/search?name="},
        {{"--tag", "80s", "--country", "DE", "--name", "Rock & Roll", "--no-emoji"},
         "/json/stations/search?name=Rock+%26+Roll&countrycode=DE&tag=80s"},
    };
    for (const auto& [args, target] : cases) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "\n0 stations (cached to " + data.string() + ")\n");
        // The cases share one server whose list of targets grows, so only the newest entry belongs
        // to this run.
        EXPECT_EQ(directory.targets().back(), target);
    }
}

TEST_F(SearchE2E, FailuresEndWithOneErrorReport) {
    std::string reply = fixture("catalog/reply_mixed.json");
    struct Case {
        const char* what;
        // Called just before the case runs, because the server holds one answer at a time and
        // setting them all up front would leave only the last.
        std::function<void()> serve;
        // Only the start of the report is compared, as the wording of some causes is left open.
        std::string report_start;
    };
    // Column 20 is the closing brace of the object in [{"stationuuid":"a"}], the point where the
    // missing name becomes certain. The two truncated cases differ in kind: half the JSON sent as
    // a complete body fails in decoding, while a body that stops at 1000 of 5000 bytes fails as a
    // request.
    const std::vector<Case> cases = {
        {"status 503", [&] { directory.answer(503, reply); },
         "Error: HTTP status server error (503) for url (" + directory.base_url() +
             "/json/stations/search?name=jazz)\n"},
        {"malformed reply", [&] { directory.answer(200, R"([{"stationuuid":"a"}])"); },
         "Error: error decoding response body\n\nCaused by:\n    missing field `name` at line 1 "
         "column 20\n"},
        {"truncated reply (whole length)",
         [&] { directory.answer(200, reply.substr(0, reply.size() / 2)); },
         "Error: error decoding response body\n\nCaused by:\n    "},
        {"truncated transfer", [&] { directory.answer_truncated(reply.substr(0, 1000), 5000); },
         "Error: error sending request for url (" + directory.base_url() +
             "/json/stations/search?name=jazz)\n\nCaused by:\n    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        auto r = run({"--name", "jazz"});
        EXPECT_EQ(r.exit_code, 1);
        // Nothing may reach standard output before the failure is known, or a script would take
        // part of a result for all of it.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, c.report_start.size()), c.report_start) << r.err;
        EXPECT_EQ(count_of(r.err, "Error: "), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }
    // Nothing was stored by the failed searches.
    EXPECT_TRUE(cached_uuids().empty());
}

TEST_F(SearchE2E, AFailedWriteOfTheResultsIsAnError) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    // The shell receives the program as $0 and its arguments as "$@", so none of them needs
    // quoting. exec replaces the shell, which makes the exit code and standard error the program's
    // own. Writes to /dev/full fail with "No space left on device".
    const std::string cmd = "exec \"$0\" \"$@\" >/dev/full";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--tag", "jazz"}, std::vector<std::string>{"--offline"},
          std::vector<std::string>{"--offline", "--name", "jazz"}}) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> argv = {"sh", "-c", cmd, exe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions opts;
        opts.env["ORVANE_DIRECTORY_URL"] = directory.base_url();
        auto r = run_process(argv, opts);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: cannot write to standard output: No space left on device\n");
    }
}

TEST_F(SearchE2E, CorruptCacheFails) {
    fs::create_directories(data);
    // The bytes lack the header that SQLite looks for, so it refuses the file. The unnamed stream
    // closes at the end of the statement, which puts the content on disk before the program
    // starts.
    std::ofstream(data / "stations.db") << std::string(8192, 'z');
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--offline"}, std::vector<std::string>{"--name", "x"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: cannot open station cache " + (data / "stations.db").string() +
                             ": file is not a database\n");
    }
    // Even the online search sent no request, so the cache has to be opened before the directory
    // is asked.
    EXPECT_TRUE(directory.targets().empty());
}

TEST_F(SearchE2E, ListingThatFailsPartWayPrintsOnlyTheError) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    ASSERT_EQ(run({"--tag", "jazz"}).exit_code, 0);
    // The row listed last holds a value no station can have: reading it fails
    // after every other row was read.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "stations.db").c_str(), &db), SQLITE_OK);
    // SQLite stores 'x' as text even in a numeric column, so the update succeeds and the fault
    // shows only on reading. MAX(name) picks the row that a listing by name reaches last.
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE stations SET bitrate = 'x' "
                           "WHERE name = (SELECT MAX(name) FROM stations)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the run, so that this connection cannot hold a lock on the file the program is
    // about to read.
    sqlite3_close(db);
    auto r = run({"--offline"});
    EXPECT_EQ(r.exit_code, 1);
    // Empty output shows that the rows are all read before the first line is printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: invalid column type Text at index: 7, name: bitrate\n");
}

TEST_F(SearchE2E, UnusableDataFolderFails) {
    // A regular file under the folder's name makes creating the folder fail, whichever user runs
    // the test.
    std::ofstream(data) << "a file where the folder belongs";
    auto r = run({"--offline"});
    EXPECT_EQ(r.exit_code, 1);
    // rfind with position 0 matches only at the start, so this is a prefix test; the system's
    // reason after the colon is left open.
    EXPECT_EQ(r.err.rfind("Error: cannot create data folder " + data.string() + ": ", 0), 0u)
        << r.err;
}

// The interface's worker and a search in another terminal write the same
// cache: the one that finds the other's write lock waits for it.
TEST_F(SearchE2E, SearchWaitsForAnotherProcessWritingTheCache) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    struct Case {
        const char* what;
        const char* prepare_sql;  // run on the cache before the lock is taken
    };
    // An old file is also rewritten at open (new triggers, the purge), so
    // that open waits for the lock as well.
    const std::vector<Case> cases = {
        {"a checked cache", ""},
        {"a cache from before the purge triggers, holding an excluded row",
         "DROP TRIGGER stations_flag_insert; DROP TRIGGER stations_flag_update; PRAGMA "
         "user_version = 0;"
         "INSERT INTO stations (stationuuid, name, countrycode) VALUES ('ru', 'Plain', 'RU');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh cache, so the other writer's row from the case before
        // cannot satisfy the checks.
        fs::remove_all(data);
        ASSERT_EQ(run({"--offline"}).exit_code, 0);  // creates the cache
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((data / "stations.db").c_str(), &other), SQLITE_OK);
        // The second case drops the triggers before inserting its RU row, so that they cannot act
        // on it, and sets user_version to 0 so that the next open treats the file as old.
        ASSERT_EQ(sqlite3_exec(other, c.prepare_sql, nullptr, nullptr, nullptr), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The
        // transaction stays open while the search starts, so the search meets a locked cache.
        ASSERT_EQ(sqlite3_exec(other,
                               "BEGIN IMMEDIATE; INSERT INTO stations (stationuuid, name) "
                               "VALUES ('other', 'Other Writer')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Written by the thread and read only after join, so it needs no lock.
        ProcessResult search;
        std::thread searching([&] { search = run({"--name", "jazz"}); });
        // Gives the search time to reach the lock. On a slow machine it may arrive after the
        // commit; the test then still passes but proves less.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        // EXPECT rather than ASSERT, because returning here would destroy a thread that was not
        // joined and end the whole test program.
        EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        searching.join();
        EXPECT_EQ(search.exit_code, 0) << search.err;
        EXPECT_EQ(search.err, "");
        auto cached = cached_uuids();
        EXPECT_EQ(cached.size(), 15u);  // the 14 kept stations and the other writer's
        EXPECT_TRUE(std::count(cached.begin(), cached.end(), "other"));
        // The old row has to be gone after the search, which shows that the purge was done once
        // the lock was free, not skipped.
        EXPECT_FALSE(std::count(cached.begin(), cached.end(), "ru"));
    }
}

// Searches in two processes while this one keeps storing batches through its
// own cache connection, as the interface's worker does: every write lands.
TEST_F(SearchE2E, WritersInSeveralProcessesAllSucceed) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    ASSERT_EQ(run({"--offline"}).exit_code, 0);
    auto cache = orvane::catalog::Cache::open(data / "stations.db");
    ASSERT_TRUE(cache.ok());
    // Only this flag is shared while the threads run. write_errors and batches belong to the
    // writer thread until it is joined, so they can be plain variables.
    std::atomic<bool> searching{true};
    std::vector<std::string> write_errors;
    int batches = 0;
    std::thread writer([&] {
        // At least three batches are written even when both searches finish at once.
        while (searching.load() || batches < 3) {
            std::vector<orvane::catalog::Station> batch(500);
            for (size_t i = 0; i < batch.size(); ++i) {
                // Every batch uses the same ids, w0 to w499, so later batches update the rows of
                // the first instead of adding more. The batch number in the name makes each update
                // a real change.
                batch[i].stationuuid = "w" + std::to_string(i);
                batch[i].name = "Writer " + std::to_string(batches) + " " + std::to_string(i);
            }
            if (auto r = cache->upsert(batch); !r) write_errors.push_back(r.error().message);
            ++batches;
            // The worker stores a reply now and then, not back to back.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    ProcessResult first, second;
    std::thread a([&] { first = run({"--name", "jazz"}); });
    std::thread b([&] { second = run({"--tag", "jazz"}); });
    a.join();
    b.join();
    // Cleared only after both searches have ended, so that the writer keeps storing batches for as
    // long as either one runs.
    searching = false;
    writer.join();
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(write_errors, std::vector<std::string>{});
    // Both searches get the same reply and store the same 14 stations, so the total is 514 however
    // the writes interleave.
    EXPECT_EQ(cached_uuids().size(), 14u + 500u);
}

TEST_F(SearchE2E, SymlinkUsesTheDataFolderBesideTheRealFile) {
    fs::create_directories(tmp / "elsewhere");
    fs::path link = tmp / "elsewhere/orvane";
    // The link sits in a folder of its own, so a program that went by the path it was started with
    // would create elsewhere/data, which the last check rules out.
    fs::create_symlink(exe, link);
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    auto r = run({"--name", "jazz"}, link);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("(cached to " + data.string() + ")"), std::string::npos);
    EXPECT_TRUE(fs::exists(data / "stations.db"));
    EXPECT_FALSE(fs::exists(tmp / "elsewhere/data"));
}

// Keeps only the nine read, write and execute bits, so set-id and sticky bits do not affect a
// comparison. status follows symlinks, so a link would report its target's mode.
fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

// What the program creates is the user's alone: folders 0700, files 0600.
TEST_F(SearchE2E, DataFolderAndCacheAreTheUsersAlone) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    auto r = run({"--name", "jazz"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mode_of(data), fs::perms::owner_all);
    EXPECT_EQ(mode_of(data / "stations.db"), fs::perms::owner_read | fs::perms::owner_write);
    // None of the three levels exists yet, so the run has to create the parents as well, and each
    // must be 0700, not only the last.
    fs::path nested = tmp / "a/b/c";
    ASSERT_EQ(run({"--name", "jazz"}, {}, nested.string()).exit_code, 0);
    for (const fs::path& p : {tmp / "a", tmp / "a/b", nested})
        EXPECT_EQ(mode_of(p), fs::perms::owner_all) << p;
}

// A data/ beside the executable that others may write in is not used: the
// XDG folder is, and nothing is written into data/.
TEST_F(SearchE2E, DataFolderBesideTheExecutableIsUsedOnlyWhenPrivate) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    // used says whether the program should accept data/ as it finds it. The modes are 0777, 0770
    // and 0755: what rules a folder out is write access for others, not read access.
    struct Case {
        const char* what;
        fs::perms mode;
        bool used;
        bool someone_elses = false;  // given to another user (only root can)
    };
    std::vector<Case> cases = {
        {"world-writable", fs::perms::all, false},
        {"group-writable", fs::perms::owner_all | fs::perms::group_all, false},
        {"readable by others, written by the user alone",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         true},
    };
    // This folder is 0700, so its mode alone would pass and only the owner can rule it out. The
    // case is added for root alone, since chown to another user would fail otherwise.
    if (::geteuid() == 0) cases.push_back({"someone else's", fs::perms::owner_all, false, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        // Both candidate folders are cleared, so that files left by the previous case cannot pass
        // for this one's.
        fs::remove_all(tmp / "xdg");
        fs::create_directory(data);
        // The mode is set in a separate step because the umask limits the one a new folder gets.
        fs::permissions(data, c.mode);
        if (c.someone_elses) {
            ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
        }
        // Options are built by hand because run() has no way to set XDG_DATA_HOME.
        ProcessOptions opts;
        opts.env["ORVANE_DIRECTORY_URL"] = directory.base_url();
        opts.env["ORVANE_DATA_DIR"] = std::nullopt;
        opts.env["XDG_DATA_HOME"] = (tmp / "xdg").string();
        opts.timeout = std::chrono::seconds(30);
        auto r = run_process({exe.string(), "--name", "jazz"}, opts);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const fs::path want = c.used ? data : tmp / "xdg/orvane";
        EXPECT_NE(r.out.find("(cached to " + want.string() + ")"), std::string::npos) << r.out;
        // Checked both ways: the database must be in data/ when the folder is used, and absent
        // when it is refused.
        EXPECT_EQ(fs::exists(data / "stations.db"), c.used);
        EXPECT_EQ(mode_of(data), c.mode);  // a folder that is there keeps its mode
    }
}

TEST_F(SearchE2E, DataFolderFromTheEnvironment) {
    directory.answer(200, fixture("catalog/reply_mixed.json"));
    // The space in the name shows that the path is taken whole.
    fs::path own = tmp / "own data";
    auto r = run({"--name", "jazz"}, {}, own.string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("(cached to " + own.string() + ")"), std::string::npos);
    EXPECT_TRUE(fs::exists(own / "stations.db"));
    // With the variable set, the default folder must not even be created.
    EXPECT_FALSE(fs::exists(data));
    // Help has to name the folder a run would really use, so it follows the variable too.
    auto help = run({"--help"}, {}, own.string());
    EXPECT_NE(help.out.find("Data folder: " + own.string() + "\n"), std::string::npos) << help.out;
}

TEST_F(SearchE2E, UsageErrorsAndHelp) {
    auto help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* text :
         {"--name", "--country", "--tag", "--bitrate-min", "search local cache only",
          "use [FR] codes instead of emoji flags", "play", "--version", "ORVANE_DATA_DIR",
          "XDG_DATA_HOME", "ORVANE_DIRECTORY_URL"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    EXPECT_NE(help.out.find("Data folder: " + data.string() + "\n"), std::string::npos) << help.out;
    // Every option line carries a description after its name.
    for (size_t pos = 0; (pos = help.out.find("\n  --", pos)) != std::string::npos; ++pos) {
        // pos is at the newline before the option, so the line starts one further on and ends
        // before the next newline.
        std::string line = help.out.substr(pos + 1, help.out.find('\n', pos + 1) - pos - 1);
        // The last character that is not a space must lie past column 30. A bare "  --offline"
        // ends at index 10 and would fail, even if padded with spaces.
        EXPECT_GT(line.find_last_not_of(' '), 30u) << "no description: " << line;
    }
    auto version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "orvane " + std::string(orvane::kVersion) + "\n");

    // Usage errors exit with 2, unlike the 1 of a failed run, and leave standard output empty so
    // that the message cannot be mistaken for results.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                 {"--bitrate-min", "x"},
                                                 {"play"},
                                                 {"--name"},
                                                 {"play", "u", "--offline"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
    // Parsing creates nothing.
    EXPECT_FALSE(fs::exists(data));
}
