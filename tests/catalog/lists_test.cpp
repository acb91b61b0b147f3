/*
 * Covers the small JSON files behind favorites, history and play-failure counts: the exact bytes
 * written, what a load accepts, and how the lists change in memory. Two helpers write and read raw
 * bytes, so a test can plant a file, load it through Favorites, History or Health, and compare a
 * saved file byte for byte. Unreadable or malformed input loads as an empty list or empty counts
 * instead of an error, while a failed save is reported and leaves the old file in place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/catalog/favorites.hpp"
#include "core/catalog/health.hpp"
#include "core/util/file.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;
using orvane::testing::TempDir;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line loads it. Earlier content is replaced.
void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The marker keeps a file that could not be read distinct from an empty one.
std::string read(const std::filesystem::path& p) {
    return orvane::read_file(p).value_or("<missing>");
}

using Ids = std::vector<std::string>;

}  // namespace

TEST(IdListFile, FormatByteForByte) {
    const std::vector<std::pair<Ids, std::string>> cases = {
        {{}, "[]"},
        {{"a"}, "[\n  \"a\"\n]"},
        {{"a", "b"}, "[\n  \"a\",\n  \"b\"\n]"},
        {{"q\"b\\s\n\t\x01", "Ёлка 🎷"}, "[\n  \"q\\\"b\\\\s\\n\\t\\u0001\",\n  \"Ёлка 🎷\"\n]"},
    };
    for (const auto& [ids, bytes] : cases) {
        EXPECT_EQ(encode_id_list(ids), bytes);
        EXPECT_EQ(decode_id_list(bytes), ids);
    }
}

TEST(IdListFile, MalformedLoadsEmpty) {
    TempDir dir;
    // A list is taken whole or not at all: in ["a",null] the good "a" is lost too. Trailing text,
    // a trailing comma and a byte order mark also spoil the file. The last entry passes its
    // length, 6, because the NUL after the five visible characters would otherwise be cut off.
    const std::vector<std::string> bad = {
        "",
        "null",
        "{}",
        "{\"a\":1}",
        "\"a\"",
        "[1]",
        "[\"a\",null]",
        "[[\"a\"]]",
        "[\"a\"] x",
        "[\"a\"",
        "[\"a\",]",
        "\xEF\xBB\xBF[]",
        std::string("[\"a\"]\0", 6),
    };
    for (const auto& bytes : bad) {
        SCOPED_TRACE(bytes);
        write(dir / "f.json", "[\"seed\"]");
        write(dir / "f.json", bytes);
        EXPECT_TRUE(Favorites::load(dir / "f.json").ids().empty());
        EXPECT_TRUE(History::load(dir / "f.json").ids().empty());
    }
    EXPECT_TRUE(Favorites::load(dir / "missing.json").ids().empty());
    EXPECT_TRUE(History::load(dir.path()).ids().empty());  // a folder
    // White space around and inside the array is accepted.
    write(dir / "ok.json", " \n[ \"a\" ]\n\t");
    EXPECT_EQ(Favorites::load(dir / "ok.json").ids(), Ids{"a"});
}

TEST(Favorites, ToggleAndLoadRules) {
    Favorites f;
    EXPECT_TRUE(f.toggle("a"));
    EXPECT_TRUE(f.toggle("b"));
    // The second toggle of "a" takes it out, and "b" keeps its place.
    EXPECT_FALSE(f.toggle("a"));
    EXPECT_EQ(f.ids(), Ids{"b"});
    EXPECT_FALSE(f.contains("a"));
    EXPECT_TRUE(f.contains("b"));

    TempDir dir;
    // Loading acts like toggling each id in turn, so an id repeated an even number of times
    // vanishes and an odd number keeps it at its last position. For x, y, x, z, x: x in, y in, x
    // out, z in, x in again gives y, z, x. Ids differing in case are different ids.
    const std::vector<std::pair<std::string, Ids>> files = {
        {R"(["x","y","x"])", {"y"}},
        {R"(["x","y","x","z","x"])", {"y", "z", "x"}},
        {R"(["A","a"])", {"A", "a"}},
    };
    for (const auto& [bytes, ids] : files) {
        write(dir / "f.json", bytes);
        auto loaded = Favorites::load(dir / "f.json");
        EXPECT_EQ(loaded.ids(), ids) << bytes;
        for (const auto& id : ids) EXPECT_TRUE(loaded.contains(id));
    }
}

TEST(History, RecordKeepsFiftyNewestWithoutDuplicates) {
    History h;
    // With 51 ids recorded, the oldest, id0, falls off the end.
    for (int i = 0; i < 51; ++i) h.record("id" + std::to_string(i));
    ASSERT_EQ(h.ids().size(), 50u);
    EXPECT_EQ(h.ids().front(), "id50");
    EXPECT_EQ(h.ids().back(), "id1");
    // An id already in the list moves to the front and the length stays the same.
    h.record("id25");
    EXPECT_EQ(h.ids().size(), 50u);
    EXPECT_EQ(h.ids().front(), "id25");
    EXPECT_EQ(std::count(h.ids().begin(), h.ids().end(), "id25"), 1);

    TempDir dir;
    Ids eighty;
    // Every tenth entry is "dup", eight in all, at 0, 10 and so on up to 70.
    for (int i = 0; i < 80; ++i) eighty.push_back(i % 10 == 0 ? "dup" : "h" + std::to_string(i));
    write(dir / "h.json", encode_id_list(eighty));
    auto loaded = History::load(dir / "h.json");
    EXPECT_EQ(loaded.ids(), eighty);  // taken as it is
    // Recording cuts the list to 50 but removes duplicates of the recorded id only. "new" plus the
    // old entries 0 to 48 remain, and these hold "dup" at 0, 10, 20, 30 and 40, hence five.
    loaded.record("new");
    ASSERT_EQ(loaded.ids().size(), 50u);
    EXPECT_EQ(loaded.ids().front(), "new");
    EXPECT_EQ(std::count(loaded.ids().begin(), loaded.ids().end(), "dup"), 5);
}

TEST(ListFiles, SaveCreatesFoldersAndReplacesWhole) {
    TempDir dir;
    Favorites f;
    // Neither folder exists yet; the save has to create both.
    auto path = dir / "a/b/favorites.json";
    ASSERT_TRUE(f.save(path).ok());
    EXPECT_EQ(read(path), "[]");
    f.toggle("x");
    f.toggle("y");
    ASSERT_TRUE(f.save(path).ok());
    EXPECT_EQ(read(path), "[\n  \"x\",\n  \"y\"\n]");
    History h;
    h.record("1");
    h.record("2");
    ASSERT_TRUE(h.save(dir / "history.json").ok());
    EXPECT_EQ(read(dir / "history.json"), "[\n  \"2\",\n  \"1\"\n]");
    // No temporary files are left beside the list.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "a/b")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST(ListFiles, FailedSaveKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    auto path = dir / "favorites.json";
    write(path, "[\n  \"old\"\n]");
    ::chmod(dir.path().c_str(), 0555);
    // The file itself is still writable, but nothing new can be created in its folder. The save
    // must therefore fail, where writing over the file in place would have succeeded.
    Favorites f;
    f.toggle("new");
    EXPECT_FALSE(f.save(path).ok());
    ::chmod(dir.path().c_str(), 0755);
    // The permissions are restored first so that the temporary folder can be cleaned up.
    EXPECT_EQ(read(path), "[\n  \"old\"\n]");
}

TEST(HealthFile, FormatAndLoadRules) {
    EXPECT_EQ(encode_health({}), "{}");
    EXPECT_EQ(encode_health({{"a", 3}}), "{\n  \"a\": 3\n}");
    // Either key order is accepted, so nothing may depend on the order of stations in the file.
    auto two = encode_health({{"a", 1}, {"b", 4294967295u}});
    EXPECT_TRUE(two == "{\n  \"a\": 1,\n  \"b\": 4294967295\n}" ||
                two == "{\n  \"b\": 4294967295,\n  \"a\": 1\n}")
        << two;

    // Counts must be plain whole numbers from 0 to 4294967295. 2.0 and 1e1 are refused although
    // their values are whole, and 4294967296 is refused, not wrapped. For a repeated key the last
    // value wins. A bad file gives nullopt, which differs from the empty counts of "{}".
    const std::vector<std::pair<std::string, std::optional<FailureCounts>>> cases = {
        {"{}", FailureCounts{}},
        {" { \"a\" : 2 , \"b\":0 } ", FailureCounts{{"a", 2}, {"b", 0}}},
        {R"({"a":4294967295})", FailureCounts{{"a", 4294967295u}}},
        {R"({"a":1,"a":2})", FailureCounts{{"a", 2}}},
        {R"({"a":-1})", std::nullopt},
        {R"({"a":2.5})", std::nullopt},
        {R"({"a":2.0})", std::nullopt},
        {R"({"a":1e1})", std::nullopt},
        {R"({"a":4294967296})", std::nullopt},
        {R"({"a":"1"})", std::nullopt},
        {R"({"a":null})", std::nullopt},
        {R"({"a":{"b":1}})", std::nullopt},
        {R"({"a":1} {})", std::nullopt},
        {"[]", std::nullopt},
        {"3", std::nullopt},
        {"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [bytes, counts] : cases) EXPECT_EQ(decode_health(bytes), counts) << bytes;
}

TEST(Health, CountsAndFiles) {
    TempDir dir;
    write(dir / "h.json", R"({"ok":1,"bad":-1})");
    Health h = Health::load(dir / "h.json");
    // The one bad count discards the whole file, including the valid entry for "ok".
    EXPECT_TRUE(h.counts().empty());
    h.record_failure("s");
    EXPECT_EQ(h.failures("s"), 1u);
    h.record_failure("s");
    h.record_failure("s");
    EXPECT_EQ(h.failures("s"), 3u);
    EXPECT_EQ(h.failures("never"), 0u);

    ASSERT_TRUE(Health().save(dir / "x/empty.json").ok());
    EXPECT_EQ(read(dir / "x/empty.json"), "{}");
    ASSERT_TRUE(h.save(dir / "h.json").ok());
    EXPECT_EQ(read(dir / "h.json"), "{\n  \"s\": 3\n}");
    EXPECT_EQ(Health::load(dir / "h.json").counts(), h.counts());

    Health full(FailureCounts{{"max", 4294967295u}});
    full.record_failure("max");  // saturates instead of wrapping to 0
    EXPECT_EQ(full.failures("max"), 4294967295u);
}
