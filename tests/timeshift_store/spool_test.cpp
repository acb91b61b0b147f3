// The time-shift buffer's bytes: a ring of fixed size in memory or in an
// unlinked file, read and written across its wrap, its bounds as they
// move, and the file's errors (a folder that cannot be made, a full disk).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <numeric>

#include "app/audio/timeshift/spool.hpp"
#include "tests/timeshift_store/rig.hpp"

namespace orvane::audio::timeshift {
namespace {

namespace fs = std::filesystem;

enum class Kind { Memory, File };

struct Made {
    testing::TempDir dir;
    std::unique_ptr<Spool> spool;
};

std::unique_ptr<Made> make(Kind kind, uint64_t capacity) {
    auto made = std::make_unique<Made>();
    if (kind == Kind::Memory) {
        made->spool = memory_spool(capacity);
    } else {
        auto file = file_spool(made->dir / "cache", capacity);
        EXPECT_TRUE(file) << file.error().message;
        if (file) made->spool = std::move(*file);
    }
    return made;
}

std::vector<uint8_t> bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(Spool, AppendsAndReadsBackAcrossTheWrap) {
    // Chunks of sizes that fall across the ring's end at changing places.
    for (Kind kind : {Kind::Memory, Kind::File}) {
        SCOPED_TRACE(kind == Kind::Memory ? "memory" : "file");
        auto made = make(kind, 100);
        ASSERT_TRUE(made->spool);
        Spool& spool = *made->spool;
        EXPECT_EQ(spool.on_disk(), kind == Kind::File);
        std::vector<uint8_t> all;
        for (size_t size : {37, 37, 37, 1, 99, 100, 13, 64, 50}) {
            const auto chunk = bytes(size, static_cast<uint8_t>(all.size()));
            ASSERT_TRUE(spool.append(chunk));
            all.insert(all.end(), chunk.begin(), chunk.end());
            EXPECT_EQ(spool.end(), all.size());
            EXPECT_EQ(spool.begin(), all.size() > 100 ? all.size() - 100 : 0);
            // Everything still held, in one read and in stretches of 7.
            std::vector<uint8_t> held(spool.end() - spool.begin());
            ASSERT_TRUE(spool.read(spool.begin(), held));
            EXPECT_TRUE(std::equal(held.begin(), held.end(), all.end() - held.size()))
                << "after " << all.size();
            for (uint64_t pos = spool.begin(); pos + 7 <= spool.end(); pos += 7) {
                std::vector<uint8_t> seven(7);
                ASSERT_TRUE(spool.read(pos, seven));
                EXPECT_TRUE(std::equal(seven.begin(), seven.end(), all.begin() + pos)) << pos;
            }
        }
    }
}

// The size of the one file open in `folder`, as the kernel has it.
int64_t open_file_size(const fs::path& folder) {
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (!fs::read_symlink(fd.path(), ec).string().starts_with(prefix)) continue;
        struct stat st {};
        if (::stat(fd.path().c_str(), &st) == 0) return st.st_size;
    }
    return -1;
}

TEST(Spool, AFileTakesTheNewestBytesInBatchesAndReadsThemBackBeforeAndAfter) {
    auto made = make(Kind::File, 1 << 20);
    ASSERT_TRUE(made->spool);
    Spool& spool = *made->spool;
    std::vector<uint8_t> all;
    auto append = [&](int chunks) {
        for (int i = 0; i < chunks; ++i) {
            const auto chunk = bytes(417, static_cast<uint8_t>(all.size()));
            ASSERT_TRUE(spool.append(chunk));
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
    };
    append(100);  // 41 KB: all of it waits
    EXPECT_EQ(open_file_size(made->dir / "cache"), 0);
    append(100);  // past 64 KB: what waited goes to the file, not the newest
    const int64_t written = open_file_size(made->dir / "cache");
    EXPECT_GT(written, 100 * 417);
    EXPECT_LT(written, static_cast<int64_t>(all.size()));
    // Read back whole, and in stretches that cross from the file into what
    // still waits.
    std::vector<uint8_t> held(all.size());
    ASSERT_TRUE(spool.read(0, held));
    EXPECT_EQ(held, all);
    for (uint64_t pos = 0; pos + 1000 <= spool.end(); pos += 999) {
        std::vector<uint8_t> piece(1000);
        ASSERT_TRUE(spool.read(pos, piece));
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), all.begin() + pos)) << pos;
    }
}

TEST(Spool, DropBeforeForgetsTheOldestBeforeAndAfterTheWrap) {
    struct Case {
        std::string what;
        size_t written;
        uint64_t drop_before;
        uint64_t begin;
    };
    const std::vector<Case> cases = {
        {"before the wrap", 50, 20, 20},
        {"after the wrap", 150, 120, 120},
        {"after the wrap, below what the ring still holds", 150, 30, 50},
        {"up to the end", 150, 150, 150},
    };
    for (Kind kind : {Kind::Memory, Kind::File}) {
        for (const Case& c : cases) {
            auto made = make(kind, 100);
            ASSERT_TRUE(made->spool);
            ASSERT_TRUE(made->spool->append(bytes(c.written, 0)));
            made->spool->drop_before(c.drop_before);
            EXPECT_EQ(made->spool->begin(), c.begin) << c.what;
            // Never back again.
            made->spool->drop_before(0);
            EXPECT_EQ(made->spool->begin(), c.begin) << c.what;
        }
    }
}

TEST(Spool, AMemorySpoolCountsOnFromItsStart) {
    // As the store's fallback from a file: positions go on from the file's.
    auto spool = memory_spool(100, 1000);
    EXPECT_EQ(spool->begin(), 1000u);
    EXPECT_EQ(spool->end(), 1000u);
    ASSERT_TRUE(spool->append(bytes(130, 5)));
    EXPECT_EQ(spool->begin(), 1030u);
    EXPECT_EQ(spool->end(), 1130u);
    std::vector<uint8_t> last(10);
    ASSERT_TRUE(spool->read(1120, last));
    EXPECT_EQ(last, bytes(10, 125));
}

TEST(Spool, TheFileIsUnlinkedFromTheStart) {
    testing::TempDir dir;
    const fs::path folder = dir / "cache" / "orvane";  // made as needed
    {
        auto spool = file_spool(folder, 1 << 20);
        ASSERT_TRUE(spool) << spool.error().message;
        ASSERT_TRUE((*spool)->append(bytes(200, 0)));
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder)) << "a name is left in the cache folder";
        // Open, but under no name: an O_TMPFILE or an unlinked one.
        const auto open = rig::open_files_in(folder);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_NE(open[0].find("(deleted)"), std::string::npos) << open[0];
    }
    EXPECT_TRUE(rig::open_files_in(folder).empty()) << "the file outlives its spool";
}

TEST(Spool, AFolderThatCannotBeMadeIsAnError) {
    testing::TempDir dir;
    std::ofstream(dir / "file") << "not a folder";
    for (const fs::path& folder : {dir / "file", dir / "file" / "cache"}) {
        auto spool = file_spool(folder, 1 << 20);
        ASSERT_FALSE(spool) << folder;
        EXPECT_NE(spool.error().message.find(folder.string()), std::string::npos)
            << spool.error().message;
    }
}

TEST(Spool, AFullDiskIsAnErrorThatLeavesTheEndWhereItWas) {
    rig::SmallDisk disk(64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    auto spool = file_spool(disk.path(), 1 << 20);
    ASSERT_TRUE(spool) << spool.error().message;
    // Chunks that do not divide the disk: the last one is written in part.
    const auto chunk = bytes(3000, 0);
    Result<void> put;
    uint64_t written = 0;
    while ((put = (*spool)->append(chunk))) {
        written += chunk.size();
        ASSERT_LT(written, 1u << 20) << "the disk never filled";
    }
    EXPECT_EQ(put.error().message, "No space left on device");
    EXPECT_EQ((*spool)->end(), written);
    std::vector<uint8_t> last(chunk.size());
    ASSERT_TRUE((*spool)->read(written - chunk.size(), last));
    EXPECT_EQ(last, chunk);
}

}  // namespace
}  // namespace orvane::audio::timeshift
