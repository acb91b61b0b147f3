#pragma once
// A file that gets its name only once it is complete, and never the name
// of a file already there. It is written unnamed in its folder (O_TMPFILE)
// and linked under its name at the end; where the file system has no
// unnamed files, it is written under a hidden name and renamed without
// replacing. Until then no file of that name exists, and one dropped before
// it was named leaves nothing behind (a hidden one is removed; only a crash
// can leave one).

#include <filesystem>
#include <functional>
#include <string>

#include "core/util/result.hpp"

namespace orvane::audio::timeshift {

class PendingFile {
public:
    enum class Kind { Unnamed, Hidden };
    // A new empty file in `dir` (which must be there), read and write;
    // Unnamed falls back to Hidden where the file system cannot. Errors:
    // "cannot write song in DIR: Permission denied".
    static Result<PendingFile> open(const std::filesystem::path& dir, Kind kind = Kind::Unnamed);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    int fd() const { return fd_; }
    // Whether it is written unnamed (else under a hidden name).
    bool unnamed() const { return hidden_.empty(); }

    // Flushes the file to disk and names it `name(1)`, or the first of
    // `name(2)`, `name(3)`, ... not taken, trying at most
    // limits::kSongNameNumbers; each name is one path component. The path
    // it was given. Once named, the file stays whatever happens after.
    Result<std::filesystem::path> publish(const std::function<std::string(int)>& name);

private:
    PendingFile(int fd, std::filesystem::path dir, std::filesystem::path hidden)
        : fd_(fd), dir_(std::move(dir)), hidden_(std::move(hidden)) {}
    // Links the file as `target`: 0, or the errno of the failure (EEXIST
    // when the name is taken).
    int link_as(const std::filesystem::path& target) const;

    int fd_ = -1;
    std::filesystem::path dir_;
    std::filesystem::path hidden_;  // empty for an unnamed file
    bool published_ = false;
};

}  // namespace orvane::audio::timeshift
