// Station list files read and written, and the import decided from them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/catalog/cache.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/station_import.hpp"
#include "core/catalog/station_list_io.hpp"
#include "core/util/file.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;
using orvane::testing::TempDir;

namespace {

// Writes an entry as "line|name|url" so that a whole list compares as one string, order included.
// A name with a line break in it spreads over two lines of this text.
std::string describe(const std::vector<ListEntry>& entries) {
    std::string out;
    for (const auto& e : entries) out += std::to_string(e.line) + "|" + e.name + "|" + e.url + "\n";
    return out;
}

}  // namespace

TEST(StationListRead, EachFormatGivesNamesAddressesAndLines) {
    const struct {
        ListFormat format;
        std::string body;
        std::string want;
    } cases[] = {
        {ListFormat::M3u,
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1 tvg-name=\"a,b\",Jazz, Live\r\nhttp://a.example/1\r\n"
         "\nhttp://a.example/2\n# a comment\nrelative/path.mp3\n",
         "3|Jazz, Live|http://a.example/1\n5||http://a.example/2\n7||relative/path.mp3\n"},
        {ListFormat::Pls,
         "[playlist]\nTitle2=Second\nFile2=http://a.example/2\nFile1=http://a.example/1\n"
         "Title1=First\nNumberOfEntries=2\n",
         "4|First|http://a.example/1\n3|Second|http://a.example/2\n"},
        {ListFormat::Xspf,
         "<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\"><title>Mine</title>\n"
         "<trackList>\n<track><title>A &amp; B</title>\n<location>http://a.example/1?x=1&amp;y=2"
         "</location></track>\n<track>\n<location>http://a.example/2</location>\n"
         "<title>Late &lt;title&gt;</title></track>\n</trackList></playlist>\n",
         "5|A & B|http://a.example/1?x=1&y=2\n7|Late <title>|http://a.example/2\n"},
        {ListFormat::Csv,
         "Name,URL\r\n\"Quoted, \"\"name\"\"\",http://a.example/1\r\n\nPlain ,  "
         "http://a.example/2\n"
         "\"Two\nlines\",http://a.example/3",
         "2|Quoted, \"name\"|http://a.example/1\n4|Plain|http://a.example/2\n5|Two\nlines|"
         "http://a.example/3\n"},
        {ListFormat::Csv, "No header,http://a.example/1\n", "1|No header|http://a.example/1\n"},
        {ListFormat::M3u, "", ""},
        {ListFormat::Csv, "\n\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto got = read_station_list(c.format, c.body);
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(describe(*got), c.want);
    }
}

TEST(StationListRead, BrokenInputNamesTheLine) {
    const struct {
        ListFormat format;
        std::string body;
        std::string error;
    } cases[] = {
        {ListFormat::M3u, "#EXTM3U\n#EXTINF:-1,Ok\nhttp://a/1\n#EXTINF:-1,Bad \xC3(\nhttp://a/2\n",
         "line 4: not valid UTF-8"},
        {ListFormat::Pls, "[playlist]\nFile1=http://a/1\x1b[2J\n", "line 2: a control character"},
        {ListFormat::Xspf, "<playlist>\n<track><location>http://a/\x00</location>", ""},
        {ListFormat::Csv, "name,url\nA,http://a/1\n\"B,http://a/2\nC,http://a/3\n",
         "line 3: a quoted field is not closed"},
        {ListFormat::Csv, "A,http://a/1\nB,http://a/2,extra\n",
         "line 2: expected two fields, name,url; found 3"},
        {ListFormat::Csv, "only-one-field\n", "line 1: expected two fields, name,url; found 1"},
        {ListFormat::Csv, "\"A\"x,http://a/1\n", "line 1: text after a closing quote"},
        {ListFormat::M3u, "#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg1.ts\n",
         "an HLS stream playlist, not a list of stations"},
    };
    for (const auto& c : cases) {
        // The table is const, so the NUL case is filled in on copies. An empty expected error
        // marks that case and has to be replaced before the comparison below.
        std::string body = c.body;
        std::string error = c.error;
        if (error.empty()) {  // the NUL case: spelt out, as a literal would cut it
            body = std::string("<playlist>\n<track><location>http://a/") + '\0' + "</location>";
            error = "line 2: a control character";
        }
        SCOPED_TRACE(error);
        auto got = read_station_list(c.format, body);
        ASSERT_FALSE(got.ok());
        // The full message is compared, so a wrong line number fails the test as well as a wrong
        // reason.
        EXPECT_EQ(got.error().message, error);
    }
}

TEST(StationListRead, CapsTheEntriesOfAList) {
    std::string body;
    for (size_t i = 0; i < 10000; ++i)
        body += "S" + std::to_string(i) + ",http://a/" + std::to_string(i) + "\n";
    auto ten_thousand = read_station_list(ListFormat::Csv, body);
    ASSERT_TRUE(ten_thousand.ok()) << ten_thousand.error().message;
    EXPECT_EQ(ten_thousand->size(), 10000u);
    EXPECT_EQ(ten_thousand->back().line, 10000u);
    // The loop includes its upper bound: 10000 entries are there already and it adds those from
    // 10000 to the limit, which makes 20001, one too many. The message below spells out the limit,
    // so changing the constant means changing that text.
    for (size_t i = 10000; i <= kMaxListEntries; ++i)
        body += "S,http://a/" + std::to_string(i) + "\n";
    auto too_many = read_station_list(ListFormat::Csv, body);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error().message, "more than 20000 entries");

    // The file is one byte over the limit and consists of nothing but "#", so its size is what
    // gets it refused, not a bad entry. The message has to name the path, since the caller may
    // have picked among several files.
    TempDir dir;
    ASSERT_TRUE(
        orvane::write_file_atomic(dir / "big.m3u", std::string(kMaxListFileBytes + 1, '#')).ok());
    auto big = read_list_file(dir / "big.m3u");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().message, (dir / "big.m3u").string() + " is larger than 8 MiB");
    auto missing = read_list_file(dir / "missing.m3u");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("missing.m3u"), std::string::npos);
}

// What one format writes, another program (and this one) reads back: the
// names, with what each format must escape, and the addresses.
TEST(StationListWrite, EveryFormatReadsBackTheSameEntries) {
    // The third name holds a line break and a tab, which a line-based format cannot carry. The
    // repeated last entry checks that writing drops no duplicates, and its name starts like an HLS
    // tag, which must not make the M3U read as a stream playlist.
    const std::vector<ListEntry> entries = {
        {"Jazz & <Blues> \"FM\" 'live'", "http://a.example/1?x=1&y=<2>", 0},
        {"Comma, in name", "https://a.example/2", 0},
        {"Broken\nline\tname", "http://a.example/3", 0},
        {"Ünïcödé 📻", "http://a.example/4", 0},
        {"#EXT-X-ENDLIST fans", "http://a.example/5", 0},
        {"#EXT-X-ENDLIST fans", "http://a.example/5", 0},
    };
    for (ListFormat format :
         {ListFormat::M3u, ListFormat::Pls, ListFormat::Xspf, ListFormat::Csv}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::string file = write_station_list(format, entries);
        auto back = read_station_list(format, file);
        ASSERT_TRUE(back.ok()) << back.error().message << "\n" << file;
        ASSERT_EQ(back->size(), entries.size()) << file;
        // The line numbers are not compared: the entries start with 0, while those read back carry
        // their place in the file.
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ((*back)[i].url, entries[i].url);
            // Entry 2 is the one name that changes: its line break and its tab each become a
            // space, in all four formats, XSPF and CSV included.
            EXPECT_EQ((*back)[i].name, i == 2 ? "Broken line name" : entries[i].name);
        }
    }
    // The round trip alone would also pass if writer and reader shared the same escaping mistake,
    // so the XML text itself is checked, with all five special characters in the name.
    std::string xspf = write_station_list(ListFormat::Xspf, entries);
    EXPECT_NE(xspf.find("<title>Jazz &amp; &lt;Blues&gt; &quot;FM&quot; &apos;live&apos;</title>"),
              std::string::npos);
    EXPECT_NE(xspf.find("<location>http://a.example/1?x=1&amp;y=&lt;2&gt;</location>"),
              std::string::npos);
    // The comma in the name needs no escape in an M3U, because the reader takes everything after
    // the first unquoted comma as the name.
    EXPECT_EQ(write_station_list(ListFormat::M3u, {entries[1]}),
              "#EXTM3U\n#EXTINF:-1,Comma, in name\nhttps://a.example/2\n");
}

// An address that is a tag once its invisible characters are gone (the
// fuzzer's U+FFFB before "#EXT-X-") is left out of an M3U, which would
// otherwise read back as an HLS playlist.
TEST(StationListWrite, AnM3uLeavesOutAddressesThatWouldReadAsTags) {
    // The first address is lower-case and hidden behind an invisible character, the second behind
    // two spaces; both must still be recognized as tags.
    const std::vector<ListEntry> entries = {
        {"", "\xEF\xBF\xBB#ext-x- x[ptin]", 1},
        {"", "  #EXTINF:-1,Not a station", 2},
        {"Kept", "http://a.example/1", 3},
    };
    const std::string file = write_station_list(ListFormat::M3u, entries);
    // A dropped entry leaves nothing behind, not even its "#EXTINF" line, which would otherwise
    // lend its name to the next address.
    EXPECT_EQ(file, "#EXTM3U\n#EXTINF:-1,Kept\nhttp://a.example/1\n");
    auto back = read_station_list(ListFormat::M3u, file);
    ASSERT_TRUE(back.ok()) << back.error().message;
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].url, "http://a.example/1");
}

TEST(StationListFormat, ByExtension) {
    EXPECT_EQ(list_format_of("a/b.M3U8"), ListFormat::M3u);
    EXPECT_EQ(list_format_of("b.m3u"), ListFormat::M3u);
    EXPECT_EQ(list_format_of("b.pls"), ListFormat::Pls);
    EXPECT_EQ(list_format_of("b.Xspf"), ListFormat::Xspf);
    EXPECT_EQ(list_format_of("b.csv"), ListFormat::Csv);
    EXPECT_EQ(list_format_of("b.txt"), std::nullopt);
    // Without a dot there is no extension, so a file merely called "m3u" has no known format.
    EXPECT_EQ(list_format_of("m3u"), std::nullopt);
}

TEST(StationImportPlan, MatchesKnownAddressesAddsUnknownOnesSkipsTheRest) {
    // Maps an address to the ids of the stations that use it. One address may belong to several
    // stations, as the shared one does.
    const UrlIndex known = {
        {"http://known/url", {"k1"}},
        {"http://known/resolved", {"k2"}},
        {"http://known/shared", {"s1", "s2"}},
        {"http://known/with%20space", {"k3"}},
    };
    Favorites favorites;
    favorites.toggle("k2");
    favorites.toggle("s2");
    int next = 0;
    auto new_id = [&] { return "new-" + std::to_string(++next); };
    const std::vector<ListEntry> entries = {
        {"Known", "http://known/url", 1},         {"Fav", "http://known/resolved", 2},
        {"Shared", "http://known/shared", 3},     {"", " http://new.example/a ", 4},
        {"New B", "https://new.example/b", 5},    {"Again", "http://new.example/a", 6},
        {"Local", "/home/me/song.mp3", 7},        {"Ftp", "ftp://x/y", 8},
        {"Spaced", "http://known/with space", 9}, {"Known twice", "http://known/url#", 10},
    };
    auto plan = plan_import(entries, known, favorites, new_id);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    std::string got;
    // The kind is printed as its enum number: 1 for a known station, 0 for an added one, 2 for a
    // skipped entry. Reordering the enum breaks the expected text.
    for (const auto& o : plan->outcomes)
        got += std::to_string(o.line) + " " + std::to_string(static_cast<int>(o.kind)) + " " +
               o.uuid + " " + o.name + " (" + o.reason + ")\n";
    EXPECT_EQ(got,
              "1 1 k1 Known ()\n"
              "2 1 k2 Fav (already a favorite)\n"
              "3 1 s2 Shared (already a favorite)\n"
              "4 0 new-1 http://new.example/a ()\n"
              "5 0 new-2 New B ()\n"
              "6 2  Again (repeats line 4)\n"
              "7 2  Local (not an http:// or https:// address)\n"
              "8 2  Ftp (not an http:// or https:// address)\n"
              "9 1 k3 Spaced ()\n"
              "10 0 new-3 Known twice ()\n");
    // Keeps the order of the list and leaves out k2 and s2, which are favorites already; adding
    // them again would be a repeat.
    EXPECT_EQ(plan->new_favorites,
              (std::vector<std::string>{"k1", "new-1", "new-2", "k3", "new-3"}));
    ASSERT_EQ(plan->new_stations.size(), 3u);
    EXPECT_EQ(plan->new_stations[0].url, "http://new.example/a");
    EXPECT_EQ(plan->new_stations[0].own, 1u);

    // A name the own station cannot take fails the whole plan at its line.
    auto bad = plan_import({{"ok", "http://x/1", 1}, {"bad\x01", "http://x/2", 2}}, known,
                           favorites, new_id);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "line 2: the name holds a control character");
}

// The favorites file is written inside the cache's transaction: when it
// cannot be written, no station is added either.
TEST(StationImportApply, AllOrNothing) {
    TempDir dir;
    auto cache = Cache::open(dir / "stations.db");
    ASSERT_TRUE(cache.ok());
    // The catalog takes over the cache here, so everything below goes through the catalog and the
    // moved-from variable is not touched again.
    Catalog catalog(std::move(*cache), Health());
    int next = 0;
    // With no known addresses both entries become new stations. Their ids are fixed in the plan,
    // so applying the same plan a second time still gives id-1 and id-2.
    auto plan = plan_import({{"A", "http://a/1", 1}, {"B", "http://a/2", 2}}, {},
                            catalog.favorites(), [&] { return "id-" + std::to_string(++next); });
    ASSERT_TRUE(plan.ok());

    // A file where the favorites' folder would be: no file can go there.
    std::ofstream(dir / "blocked") << "";
    ASSERT_FALSE(catalog.apply_import(*plan, dir / "blocked" / "favorites.json").ok());
    // An empty search lists all stations, so this shows the rows were rolled back. The favorites
    // in memory must be unchanged too, or they would name stations that do not exist.
    EXPECT_TRUE(catalog.search_offline("")->empty());
    EXPECT_TRUE(catalog.favorites().ids().empty());

    // The failed attempt must leave no trace that blocks a retry: the same plan now goes through
    // with a path that can be written.
    ASSERT_TRUE(catalog.apply_import(*plan, dir / "favorites.json").ok());
    EXPECT_EQ(catalog.search_offline("")->size(), 2u);
    EXPECT_EQ(catalog.favorites().ids(), (std::vector<std::string>{"id-1", "id-2"}));
    // The saved file and the favorites in memory must agree, or the import would be lost or
    // altered at the next load.
    EXPECT_EQ(Favorites::load(dir / "favorites.json").ids(), catalog.favorites().ids());
    auto entries = catalog.favorite_entries();
    ASSERT_TRUE(entries.ok());
    // These entries come from the catalog and not from a list file, so their line is 0.
    EXPECT_EQ(describe(*entries), "0|A|http://a/1\n0|B|http://a/2\n");
}
