/*
 * Keeps the newest bytes of a stream in a ring, held either in a nameless file or in a heap block.
 * append gathers small chunks in waiting_; flush hands them to put_at, which cuts them at the
 * ring's end and calls the store's put until nothing is left. read goes the other way, taking
 * older bytes through get_at and get and the rest from waiting_. The ring logic sits in the base
 * class, so a store only moves bytes at an offset already brought within the capacity. Both
 * factories raise a capacity of 0 to 1, because offset divides by it.
 */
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

// Four seconds of a 128 kbps stream: a write every few seconds costs far
// less than one a packet, and what waits is lost with the file anyway.
constexpr uint64_t kWriteBehind = 64 << 10;

class FileSpool final : public Spool {
public:
    // The quarter keeps the waiting bytes well under one turn of the ring: a capacity of 100000
    // lets 25000 wait, 1 MiB the full 65536. Below 4 the limit is 0 and each chunk goes straight
    // to the file.
    FileSpool(UniqueFd fd, uint64_t capacity)
        : Spool(capacity, 0, static_cast<size_t>(std::min<uint64_t>(kWriteBehind, capacity / 4))),
          fd_(std::move(fd)) {}
    bool on_disk() const override { return true; }

private:
    Result<size_t> put(uint64_t at, std::span<const uint8_t> data) override {
        for (;;) {
            const ssize_t n = ::pwrite(fd_.get(), data.data(), data.size(), static_cast<off_t>(at));
            if (n > 0) return static_cast<size_t>(n);
            // A write of 0 bytes sets no errno, and passing the 0 on would keep put_at looping
            // without progress.
            if (n == 0) return Error(std::strerror(ENOSPC));
            if (errno != EINTR) return Error(errno_text());
        }
    }
    Result<size_t> get(uint64_t at, std::span<uint8_t> out) const override {
        for (;;) {
            const ssize_t n = ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(at));
            if (n > 0) return static_cast<size_t>(n);
            // End of file sets no errno either, and a returned 0 would make get_at loop forever.
            if (n == 0) return Error("time-shift file is shorter than written");
            if (errno != EINTR) return Error(errno_text());
        }
    }

    UniqueFd fd_;
};

class MemorySpool final : public Spool {
public:
    MemorySpool(uint64_t capacity, uint64_t start)
        : Spool(capacity, start), bytes_(new uint8_t[capacity]) {}
    bool on_disk() const override { return false; }

private:
    Result<size_t> put(uint64_t at, std::span<const uint8_t> data) override {
        // stretch has already cut the data at the ring's end, so one copy never runs past the
        // block.
        std::memcpy(bytes_.get() + at, data.data(), data.size());
        return data.size();
    }
    Result<size_t> get(uint64_t at, std::span<uint8_t> out) const override {
        std::memcpy(out.data(), bytes_.get() + at, out.size());
        return out.size();
    }

    // Left uninitialised on purpose: untouched pages cost no memory.
    std::unique_ptr<uint8_t[]> bytes_;
};

// An unlinked file in `folder`: O_TMPFILE, or a fresh name removed at once.
Result<UniqueFd> unlinked_file(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    // These three codes are how a file system or kernel without O_TMPFILE turns it down; anything
    // else, such as a missing permission, is reported without trying a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Error("cannot make a file in " + folder.string() + ": " + errno_text());
    std::string name = (folder / "timeshift-XXXXXX").string();
    fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return Error("cannot make a file in " + folder.string() + ": " + errno_text());
    ::unlink(name.c_str());
    return fd;
}

}  // namespace

size_t Spool::stretch(uint64_t pos, size_t want) const {
    // With capacity 100, position 250 and 80 bytes wanted, the offset is 50 and 50 bytes fit; the
    // caller's next round does the other 30 from offset 0.
    return static_cast<size_t>(std::min<uint64_t>(want, capacity_ - offset(pos)));
}

Result<void> Spool::append(std::span<const uint8_t> data) {
    // Must come before end_ moves or a large chunk bypasses waiting_: flush works out its position
    // from end_, so waiting_ has to stay the bytes right before it.
    if (waiting_.size() + data.size() > write_behind_) ORVANE_TRY(flush());
    if (data.size() > write_behind_) {
        ORVANE_TRY(put_at(end_, data));
    } else {
        waiting_.insert(waiting_.end(), data.begin(), data.end());
    }
    end_ += data.size();
    return {};
}

Result<void> Spool::read(uint64_t pos, std::span<uint8_t> out) const {
    // The part still waiting comes from memory, the rest from the store.
    const uint64_t waiting_from = end_ - waiting_.size();
    // With end_ at 1000 and 200 bytes waiting, reading 100 from 750 takes 50 from the store and 50
    // from the front of waiting_.
    if (pos < waiting_from) {
        const size_t stored =
            static_cast<size_t>(std::min<uint64_t>(out.size(), waiting_from - pos));
        ORVANE_TRY(get_at(pos, out.first(stored)));
        out = out.subspan(stored);
        pos += stored;
    }
    if (!out.empty()) std::memcpy(out.data(), waiting_.data() + (pos - waiting_from), out.size());
    return {};
}

Result<void> Spool::flush() {
    if (waiting_.empty()) return {};
    // Kept until all of it is put: a failure leaves it readable here.
    ORVANE_TRY(put_at(end_ - waiting_.size(), waiting_));
    waiting_.clear();
    return {};
}

Result<void> Spool::put_at(uint64_t pos, std::span<const uint8_t> data) {
    while (!data.empty()) {
        ORVANE_TRY_ASSIGN(const size_t n, put(offset(pos), data.first(stretch(pos, data.size()))));
        data = data.subspan(n);
        pos += n;
    }
    return {};
}

Result<void> Spool::get_at(uint64_t pos, std::span<uint8_t> out) const {
    while (!out.empty()) {
        ORVANE_TRY_ASSIGN(const size_t n, get(offset(pos), out.first(stretch(pos, out.size()))));
        out = out.subspan(n);
        pos += n;
    }
    return {};
}

Result<std::unique_ptr<Spool>> file_spool(const std::filesystem::path& folder, uint64_t capacity) {
    ORVANE_TRY(create_dirs(folder, "cache folder"));
    ORVANE_TRY_ASSIGN(UniqueFd fd, unlinked_file(folder));
    return std::unique_ptr<Spool>(new FileSpool(std::move(fd), std::max<uint64_t>(capacity, 1)));
}

std::unique_ptr<Spool> memory_spool(uint64_t capacity, uint64_t start) {
    return std::make_unique<MemorySpool>(std::max<uint64_t>(capacity, 1), start);
}

}  // namespace orvane::audio::timeshift
