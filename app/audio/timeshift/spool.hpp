#pragma once
// The bytes of a time-shift buffer: a circular store of fixed capacity,
// addressed by a position that only grows (the count of bytes ever
// written), so what was overwritten is known by its position alone. It is
// a file in the cache folder, unlinked from the moment it exists (a crash
// leaves nothing behind), or memory when there is no folder to use.
// A file's newest bytes wait in memory and go to the file together (one
// write every few seconds of a stream rather than one a packet); they are
// read from there until then.
// Not thread-safe: its owner (the packet store) locks around it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/util/result.hpp"
#include "core/util/unique_fd.hpp"

namespace orvane::audio::timeshift {

class Spool {
public:
    virtual ~Spool() = default;
    // Writes `data` at position end() and moves end() past it. An error
    // ("No space left on device") leaves end() where it was, and what was
    // appended before it readable. A file's error may show at a later
    // append than the one whose bytes it could not take.
    Result<void> append(std::span<const uint8_t> data);
    // Reads out.size() bytes from `pos`, which must lie within
    // [begin(), end() - out.size()].
    Result<void> read(uint64_t pos, std::span<uint8_t> out) const;
    // The oldest position still held, and the next to be written.
    // Neither what was overwritten nor what was dropped (nor, for a spool
    // that starts past 0, what was never written) counts.
    uint64_t begin() const { return std::max(floor_, end_ > capacity_ ? end_ - capacity_ : 0); }
    uint64_t end() const { return end_; }
    uint64_t capacity() const { return capacity_; }
    // Forgets everything before `pos` (a memory spool may reuse it).
    void drop_before(uint64_t pos) { floor_ = std::max(floor_, pos); }
    // Whether the bytes are kept in a file (or in memory).
    virtual bool on_disk() const = 0;

protected:
    // `write_behind`: how many of the newest bytes may wait in memory.
    Spool(uint64_t capacity, uint64_t start, size_t write_behind = 0)
        : capacity_(capacity), end_(start), floor_(start), write_behind_(write_behind) {
        waiting_.reserve(write_behind);
    }
    // Where position `pos` lives in the store, and how much of `want` bytes
    // from there fit before its end.
    uint64_t offset(uint64_t pos) const { return pos % capacity_; }
    size_t stretch(uint64_t pos, size_t want) const;
    // One write or read at store offset `at`, not past the store's end; how
    // many bytes it took (at least one) or why it failed.
    virtual Result<size_t> put(uint64_t at, std::span<const uint8_t> data) = 0;
    virtual Result<size_t> get(uint64_t at, std::span<uint8_t> out) const = 0;

private:
    // Puts `data` at position `pos` in the store, across its end.
    Result<void> put_at(uint64_t pos, std::span<const uint8_t> data);
    Result<void> get_at(uint64_t pos, std::span<uint8_t> out) const;
    Result<void> flush();

protected:
    uint64_t capacity_;
    uint64_t end_;
    uint64_t floor_;

private:
    const size_t write_behind_;
    std::vector<uint8_t> waiting_;  // the bytes [end_ - size, end_), not yet put
};

// A spool in an unlinked file made in `folder` (created if missing):
// O_TMPFILE where the file system has it, else a new name unlinked at once.
Result<std::unique_ptr<Spool>> file_spool(const std::filesystem::path& folder, uint64_t capacity);

// A spool in memory; positions start at `start`. Its pages are touched only
// as they are written.
std::unique_ptr<Spool> memory_spool(uint64_t capacity, uint64_t start = 0);

}  // namespace orvane::audio::timeshift
