// The station commands of the built program (add, remove, import, export)
// on a private data folder, with a local directory to fill the cache.

#include <gtest/gtest.h>

#include <fstream>

#include "core/catalog/cache.hpp"
#include "core/catalog/favorites.hpp"
#include "core/util/file.hpp"
#include "tests/support/catalog_directory.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace orvane::testing;

namespace {

// Two directory stations: one known by its url, one by its url_resolved.
const char* kReply =
    R"([{"stationuuid":"dir-1","name":"Directory One","url":"http://dir.example/one.pls",)"
    R"("url_resolved":"http://dir.example/one","countrycode":"DE","tags":"jazz"},)"
    R"({"stationuuid":"dir-2","name":"Directory Two","url":"http://dir.example/two",)"
    R"("url_resolved":"http://stream.example/two","countrycode":"AT"}])";

// Runs the built program against a private data folder and a fake directory server, then checks
// both what it printed and what it stored. The data folder lasts for the whole test, so each
// command starts from what the one before it left; a test that needs a fresh state removes the
// folder itself. favorites() and stations() read the stored files directly, so a wrong message and
// a wrong result are caught separately.
class StationCommands : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path data = tmp / "data";
    FakeDirectory directory{kReply};

    ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), ORVANE_BINARY);
        ProcessOptions opts;
        // Online searches go to the local server, which also lets a test count the requests that
        // were sent.
        opts.env["ORVANE_DIRECTORY_URL"] = directory.base_url();
        opts.env["ORVANE_DATA_DIR"] = data.string();
        opts.cwd = tmp.path();
        opts.timeout = std::chrono::seconds(60);
        return run_process(args, opts);
    }
    // Fills the cache with the two directory stations.
    void fill_cache() {
        // An online search stores the directory's answer in the cache; "directory" occurs in both
        // station names. A failed ASSERT leaves only this helper, and the calling test goes on.
        auto r = run({"--name", "directory"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    fs::path write(const std::string& leaf, const std::string& body) {
        // The stream is a temporary, closed at the end of this statement, so the whole body is on
        // disk before the path is handed to the program. Binary mode keeps line ends and control
        // bytes as given.
        std::ofstream(tmp / leaf, std::ios::binary) << body;
        return tmp / leaf;
    }
    std::vector<std::string> favorites() const {
        return orvane::catalog::Favorites::load(data / "favorites.json").ids();
    }
    std::vector<orvane::catalog::Station> stations() const {
        auto cache = orvane::catalog::Cache::open(data / "stations.db");
        EXPECT_TRUE(cache.ok());
        auto all = cache->list_all();
        EXPECT_TRUE(all.ok());
        // A failed read gives an empty list after the EXPECT above has recorded it, so callers
        // need no error path of their own.
        return all.ok() ? *all : std::vector<orvane::catalog::Station>{};
    }
    size_t own_count() const {
        size_t n = 0;
        // own counts as 1 or 0, so the sum is the number of stations the user added.
        for (const auto& s : stations()) n += s.own;
        return n;
    }
};

// Each format with a known address (by url and by url_resolved), an unknown
// one and one skipped.
TEST_F(StationCommands, ImportEachFormat) {
    // The five bodies describe the same four entries, so one set of checks serves them all. The
    // XSPF one writes the apostrophe as an entity, which must come back as a plain character in
    // the output.
    const struct {
        const char* file;
        std::string body;
    } files[] = {
        {"list.m3u",
         "#EXTM3U\n#EXTINF:-1,Dir One\nhttp://dir.example/one.pls\n#EXTINF:-1,Dir Two\n"
         "http://stream.example/two\n#EXTINF:-1,Friend's Radio\nhttp://friend.example/live\n"
         "file:///home/me/a.mp3\n"},
        {"list.m3u8",
         "#EXTM3U\n#EXTINF:-1,Dir One\nhttp://dir.example/one.pls\n#EXTINF:-1,Dir Two\n"
         "http://stream.example/two\n#EXTINF:-1,Friend's Radio\nhttp://friend.example/live\n"
         "file:///home/me/a.mp3\n"},
        {"list.pls",
         "[playlist]\nFile1=http://dir.example/one.pls\nTitle1=Dir One\n"
         "File2=http://stream.example/two\nTitle2=Dir Two\nFile3=http://friend.example/live\n"
         "Title3=Friend's Radio\nFile4=file:///home/me/a.mp3\nNumberOfEntries=4\n"},
        {"list.xspf",
         "<?xml version=\"1.0\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
         "<trackList>\n<track><location>http://dir.example/one.pls</location></track>\n"
         "<track><location>http://stream.example/two</location></track>\n"
         "<track><title>Friend&apos;s Radio</title><location>http://friend.example/live"
         "</location></track>\n<track><location>file:///home/me/a.mp3</location></track>\n"
         "</trackList></playlist>\n"},
        {"list.csv",
         "name,url\nDir One,http://dir.example/one.pls\nDir Two,http://stream.example/two\n"
         "Friend's Radio,http://friend.example/live\nLocal,file:///home/me/a.mp3\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        // Without a fresh folder Friend's Radio would be known from the round before, and the
        // second format would report 0 added and 3 matched.
        fs::remove_all(data);
        fill_cache();
        auto r = run({"import", write(f.file, f.body).string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("matched line "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": Friend's Radio <http://friend.example/live>\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("<file:///home/me/a.mp3> — not an http:// or https:// address"),
                  std::string::npos)
            << r.out;
        // The local file still counts as an entry: 1 added + 2 matched + 1 skipped = 4.
        EXPECT_NE(r.out.find("4 entries: 1 added, 2 matched, 1 skipped\n"), std::string::npos)
            << r.out;
        auto favs = favorites();
        // Matched stations become favorites too, in the order of the file. The third id is created
        // during the import, so only its presence is checked.
        ASSERT_EQ(favs.size(), 3u);
        EXPECT_EQ(favs[0], "dir-1");
        EXPECT_EQ(favs[1], "dir-2");
        // Only the unknown address becomes an own station; the two matched ones keep their
        // directory entries.
        EXPECT_EQ(own_count(), 1u);
        // The new station is listed and found like any other.
        auto listed = run({"--offline", "--name", "friend"});
        EXPECT_NE(listed.out.find("Friend's Radio"), std::string::npos) << listed.out;
    }
}

// Broken, empty or unreadable input: an error naming the file (and line), and
// nothing added.
TEST_F(StationCommands, BadInputAddsNothing) {
    fill_cache();
    const struct {
        const char* file;
        std::string body;
        std::string error;
    } cases[] = {
        {"broken.csv", "name,url\nGood,http://good.example/\n\"Bad,http://bad.example/\n",
         "broken.csv: line 3: a quoted field is not closed"},
        {"broken.m3u", "#EXTM3U\n#EXTINF:-1,Good\nhttp://good.example/\nhttp://bad.example/\x07\n",
         "broken.m3u: line 4: a control character"},
        {"empty.pls", "", "empty.pls: no stations in the file"},
        {"list.txt", "http://good.example/\n", "list.txt: unknown list format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = run({"import", write(c.file, c.body).string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // The cases share one data folder without a reset, so anything a failed import stored
        // would show here and in the cases after it.
        EXPECT_TRUE(favorites().empty());
        EXPECT_EQ(own_count(), 0u);
    }
    auto missing = run({"import", (tmp / "missing.m3u").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("missing.m3u"), std::string::npos) << missing.err;
}

// The cache is not filled first, so the import has to work on a data folder that holds nothing
// yet. Each address ends in its own number, so no entry can match another within the file.
TEST_F(StationCommands, TenThousandEntries) {
    std::string body = "#EXTM3U\n";
    for (int i = 0; i < 10000; ++i)
        body += "#EXTINF:-1,Station " + std::to_string(i) + "\nhttp://big.example/" +
                std::to_string(i) + "\n";
    auto r = run({"import", write("big.m3u", body).string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("10000 entries: 10000 added, 0 matched, 0 skipped\n"), std::string::npos);
    EXPECT_EQ(favorites().size(), 10000u);
    EXPECT_EQ(own_count(), 10000u);
    // Importing it again matches every one.
    auto again = run({"import", (tmp / "big.m3u").string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("10000 entries: 0 added, 10000 matched, 0 skipped\n"),
              std::string::npos);
    // Matching by address reuses the stored stations; adding them again would give 20000.
    EXPECT_EQ(own_count(), 10000u);
}

// What is exported, imported again, gives the same favorites in the same
// order; an existing file is only replaced with --force.
TEST_F(StationCommands, ExportThenImportGivesTheSameFavorites) {
    fill_cache();
    // The name contains the characters XML must escape, so the XSPF round trip depends on escaping
    // and unescaping.
    auto added = run({"add", "http://mine.example/live", "--name", "Mine & <Yours>", "--country",
                      "fr", "--tag", "talk", "--tag", "local"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    // The line reads "added <id> <name>": the prefix takes 6 characters and the id 36.
    const std::string own_id = added.out.substr(6, 36);
    // Written by hand in an order that follows neither the directory's answer nor the ids, so a
    // list that was sorted or rebuilt from the cache would not equal it.
    ASSERT_TRUE(orvane::write_file_atomic(data / "favorites.json",
                                          "[\"dir-2\", \"" + own_id + "\", \"dir-1\"]")
                    .ok());
    const auto before = favorites();
    for (const char* file : {"out.m3u", "out.pls", "out.xspf", "out.csv"}) {
        SCOPED_TRACE(file);
        auto exported = run({"export", (tmp / file).string()});
        ASSERT_EQ(exported.exit_code, 0) << exported.err;
        EXPECT_NE(exported.out.find("exported 3 favorites"), std::string::npos);
        // With the favorites gone but the stations still cached, the import alone must restore the
        // list: 0 added, 3 matched.
        fs::remove(data / "favorites.json");
        auto imported = run({"import", (tmp / file).string()});
        ASSERT_EQ(imported.exit_code, 0) << imported.err;
        EXPECT_NE(imported.out.find("3 entries: 0 added, 3 matched, 0 skipped"), std::string::npos)
            << imported.out;
        EXPECT_EQ(favorites(), before);
        // The file from the first export is still there, so this one must refuse, and the same
        // command with --force must succeed.
        auto again = run({"export", (tmp / file).string()});
        EXPECT_EQ(again.exit_code, 1);
        EXPECT_NE(again.err.find("exists already (--force replaces it)"), std::string::npos);
        EXPECT_EQ(run({"export", "--force", (tmp / file).string()}).exit_code, 0);
    }
    EXPECT_EQ(own_count(), 1u);
    // The round trip would also pass if writer and reader shared the same escaping mistake, so the
    // written text is checked itself.
    auto xspf = orvane::read_file(tmp / "out.xspf");
    ASSERT_TRUE(xspf);
    EXPECT_NE(xspf->find("<title>Mine &amp; &lt;Yours&gt;</title>"), std::string::npos) << *xspf;
}

// An own station outlives a directory answer that reuses its id, and the
// exclusion rule; only `remove` takes it away, and only it.
TEST_F(StationCommands, AddSurvivesIngestAndRemove) {
    auto added = run({"add", "http://mine.example/live", "--name", "Moskva Nights", "--country",
                      "ru", "--codec", "ogg"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    // rfind with position 0 matches only at the start, which makes the fixed offsets below valid.
    ASSERT_EQ(added.out.rfind("added ", 0), 0u);
    const std::string id = added.out.substr(6, 36);
    // 6 + 36 = 42, so this is the rest of the line after the id.
    EXPECT_EQ(added.out.substr(42), " Moskva Nights\n");

    // The first entry reuses the own station's id under another name and claims to be own; the
    // second is a plain directory station in RU, which the exclusion rule must hide.
    directory.answer(200, R"([{"stationuuid":")" + id +
                              R"(","name":"Taken Over","url_resolved":"http://x/","own":1},)"
                              R"({"stationuuid":"ru-1","name":"Moskva FM","countrycode":"RU"}])");
    // Has to run online, as this search is what brings the answer above into the cache.
    ASSERT_EQ(run({"--name", "moskva"}).exit_code, 0);
    auto listed = run({"--offline"});
    // The 13-character name plus 27 spaces fills a 40-character column. The country and codec were
    // given in lower case and are listed in upper case; with no bitrate given, 0kbps is shown.
    EXPECT_EQ(listed.out,
              std::string("Moskva Nights") + std::string(27, ' ') + "  RU    0kbps OGG\n");

    // A value that is refused exits with 1, a missing option with 2: an empty --name is the first
    // kind, no --name the second.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } refused[] = {
        {{"add", "ftp://x/", "--name", "X"}, 1, "cannot add the station: the URL must be"},
        {{"add", "http://x/", "--name", ""}, 1, "cannot add the station: the name is empty"},
        {{"add", "http://x/"}, 2, "--name is required"},
        {{"remove", "no-such-id"}, 1, "no station of your own has the id no-such-id"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.err);
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    auto removed = run({"remove", id});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed " + id + "\n");
    // Empty also means that the RU directory station stays hidden once the own one is gone.
    EXPECT_EQ(run({"--offline"}).out, "");
    // The single request is the online search for "moskva"; add, remove and the offline listings
    // made none.
    EXPECT_EQ(directory.targets().size(), 1u) << "the commands send the directory nothing";
}

}  // namespace
