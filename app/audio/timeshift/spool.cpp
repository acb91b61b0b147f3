#include "app/audio/timeshift/spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/util/file.hpp"

namespace orvane::audio::timeshift {
namespace {

std::string errno_text() { return std::strerror(errno); }

// A file's bytes at [pos, pos + n), one call per stretch up to the wrap.
class FileSpool final : public Spool {
public:
    FileSpool(UniqueFd fd, uint64_t capacity) : Spool(capacity, 0), fd_(std::move(fd)) {}

    Result<void> append(std::span<const uint8_t> data) override {
        uint64_t pos = end_;
        while (!data.empty()) {
            const uint64_t at = offset(pos);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(data.size(), capacity_ - at));
            const ssize_t put = ::pwrite(fd_.get(), data.data(), n, static_cast<off_t>(at));
            if (put < 0) {
                if (errno == EINTR) continue;
                return Error(errno_text());
            }
            if (put == 0) return Error(std::strerror(ENOSPC));
            data = data.subspan(static_cast<size_t>(put));
            pos += static_cast<uint64_t>(put);
        }
        end_ = pos;
        return {};
    }

    Result<void> read(uint64_t pos, std::span<uint8_t> out) const override {
        while (!out.empty()) {
            const uint64_t at = offset(pos);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), capacity_ - at));
            const ssize_t got = ::pread(fd_.get(), out.data(), n, static_cast<off_t>(at));
            if (got < 0) {
                if (errno == EINTR) continue;
                return Error(errno_text());
            }
            if (got == 0) return Error("time-shift file is shorter than written");
            out = out.subspan(static_cast<size_t>(got));
            pos += static_cast<uint64_t>(got);
        }
        return {};
    }

    bool on_disk() const override { return true; }

private:
    UniqueFd fd_;
};

class MemorySpool final : public Spool {
public:
    MemorySpool(uint64_t capacity, uint64_t start)
        : Spool(capacity, start), bytes_(new uint8_t[capacity]) {}

    Result<void> append(std::span<const uint8_t> data) override {
        for (uint64_t pos = end_; !data.empty();) {
            const uint64_t at = offset(pos);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(data.size(), capacity_ - at));
            std::memcpy(bytes_.get() + at, data.data(), n);
            data = data.subspan(n);
            pos += n;
            end_ = pos;
        }
        return {};
    }

    Result<void> read(uint64_t pos, std::span<uint8_t> out) const override {
        while (!out.empty()) {
            const uint64_t at = offset(pos);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), capacity_ - at));
            std::memcpy(out.data(), bytes_.get() + at, n);
            out = out.subspan(n);
            pos += n;
        }
        return {};
    }

    bool on_disk() const override { return false; }

private:
    // Left uninitialised on purpose: untouched pages cost no memory.
    std::unique_ptr<uint8_t[]> bytes_;
};

// An unlinked file in `folder`: O_TMPFILE, or a fresh name removed at once.
Result<UniqueFd> unlinked_file(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Error("cannot make a file in " + folder.string() + ": " + errno_text());
    std::string name = (folder / "timeshift-XXXXXX").string();
    fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return Error("cannot make a file in " + folder.string() + ": " + errno_text());
    ::unlink(name.c_str());
    return fd;
}

}  // namespace

Result<std::unique_ptr<Spool>> file_spool(const std::filesystem::path& folder, uint64_t capacity) {
    ORVANE_TRY(create_dirs(folder, "cache folder"));
    ORVANE_TRY_ASSIGN(UniqueFd fd, unlinked_file(folder));
    return std::unique_ptr<Spool>(new FileSpool(std::move(fd), std::max<uint64_t>(capacity, 1)));
}

std::unique_ptr<Spool> memory_spool(uint64_t capacity, uint64_t start) {
    return std::make_unique<MemorySpool>(std::max<uint64_t>(capacity, 1), start);
}

}  // namespace orvane::audio::timeshift
