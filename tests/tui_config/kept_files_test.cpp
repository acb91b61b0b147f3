// A user's file that does not load is never written over: the first save
// renames it to NAME.bad (the newest one kept), then writes the new file.
// Each kind of file, on real files, through its own load and save.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/tui/config.hpp"
#include "core/catalog/favorites.hpp"
#include "core/catalog/health.hpp"
#include "core/util/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void put(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// One kind of file: how the program loads it (the failure, if any) and
// saves it with the defaults it fell back on.
struct Kind {
    const char* leaf;
    std::string broken;  // bytes with a typo
    std::string valid;   // bytes that load
    std::function<std::optional<LoadFailure>(const fs::path&)> load;
    std::function<Result<void>(const fs::path&)> save;
};

std::vector<Kind> kinds() {
    using catalog::Favorites;
    using catalog::Health;
    using catalog::History;
    using tui::config::Config;
    return {
        {"config.toml", "theme = \"nord\"\ncrossfade = flase\n", "theme = \"nord\"\n",
         [](const fs::path& p) { return Config::load_checked(p).failure; },
         [](const fs::path& p) -> Result<void> {
             Config{}.save(p);
             return {};
         }},
        {"favorites.json", "[\"st-a\", \"st-b\",", "[\"st-a\"]",
         [](const fs::path& p) { return Favorites::load(p).load_failure(); },
         [](const fs::path& p) { return Favorites().save(p); }},
        {"history.json", "[\"st-a\" \"st-b\"]", "[\"st-b\", \"st-a\"]",
         [](const fs::path& p) { return History::load(p).load_failure(); },
         [](const fs::path& p) { return History().save(p); }},
        {"blacklist.json", "{\"st-a\": 1}", "[\"st-c\"]",
         [](const fs::path& p) { return Favorites::load(p).load_failure(); },
         [](const fs::path& p) { return Favorites().save(p); }},
        {"station_health.json", "{\"st-a\": -1}", "{\"st-a\": 2}",
         [](const fs::path& p) { return Health::load(p).load_failure(); },
         [](const fs::path& p) { return Health().save(p); }},
    };
}

TEST(KeptFiles, AFileThatFailsToLoadIsKeptAsBadBeforeTheFirstSave) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.leaf);
        TempDir dir;
        const fs::path path = dir / k.leaf;
        const fs::path bad = kept_path(path);
        EXPECT_EQ(bad, dir / (std::string(k.leaf) + ".bad"));
        put(bad, "an older bad file");
        put(path, k.broken);

        auto failure = k.load(path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->path, path);
        EXPECT_EQ(read_file(path), k.broken) << "loading changes nothing";

        ASSERT_TRUE(k.save(path).ok());
        EXPECT_EQ(read_file(bad), k.broken) << "the newest bad file replaces the older";
        EXPECT_FALSE(k.load(path)) << "what was saved loads";
        const auto saved = read_file(path);

        // Later saves write over the program's own file; the kept one stays.
        ASSERT_TRUE(k.save(path).ok());
        EXPECT_EQ(read_file(bad), k.broken);
        EXPECT_EQ(read_file(path), saved);
    }
}

TEST(KeptFiles, FilesThatLoadOrAreMissingAreWrittenOverAsBefore) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.leaf);
        TempDir dir;
        const fs::path path = dir / k.leaf;
        EXPECT_FALSE(k.load(path)) << "a missing file is no failure";
        ASSERT_TRUE(k.save(path).ok());
        put(path, k.valid);
        EXPECT_FALSE(k.load(path));
        ASSERT_TRUE(k.save(path).ok());
        EXPECT_FALSE(fs::exists(kept_path(path)));
        EXPECT_NE(read_file(path), k.valid);
    }
}

// Something that is no file at all where the file goes is moved aside whole.
TEST(KeptFiles, AFolderInTheFilesPlaceIsKeptToo) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.leaf);
        TempDir dir;
        const fs::path path = dir / k.leaf;
        fs::create_directories(path / "inside");
        auto failure = k.load(path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->why, "a folder");
        ASSERT_TRUE(k.save(path).ok());
        EXPECT_TRUE(fs::is_directory(kept_path(path) / "inside"));
        EXPECT_FALSE(k.load(path));
    }
}

}  // namespace
}  // namespace orvane
