#include "app/audio/timeshift/pending_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/util/limits.hpp"

namespace orvane::audio::timeshift {
namespace fs = std::filesystem;
namespace {

// A kept song is the user's document, to be read by other programs: not
// private as the program's own state is.
constexpr mode_t kMode = 0644;

Error error_in(const fs::path& dir, int err) {
    return Error("cannot write song in " + dir.string() + ": " + std::strerror(err));
}

// Whether open(O_TMPFILE) failing with `err` means the file system (or the
// kernel) has no unnamed files, rather than that the folder is unusable.
bool no_unnamed_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

Result<int> open_hidden(const fs::path& dir, fs::path& hidden) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        hidden = dir / (".song." + std::to_string(::getpid()) + "." +
                        std::to_string(counter.fetch_add(1)) + ".part");
        int fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    return error_in(dir, errno);
}

}  // namespace

Result<PendingFile> PendingFile::open(const fs::path& dir, Kind kind) {
    if (kind == Kind::Unnamed) {
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kMode);
        if (fd >= 0) return PendingFile(fd, dir, {});
        if (!no_unnamed_files(errno)) return error_in(dir, errno);
    }
    fs::path hidden;
    ORVANE_TRY_ASSIGN(int fd, open_hidden(dir, hidden));
    return PendingFile(fd, dir, std::move(hidden));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_(std::move(other.dir_)),
      hidden_(std::move(other.hidden_)),
      published_(std::exchange(other.published_, true)) {}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!published_ && !hidden_.empty()) ::unlink(hidden_.c_str());
}

int PendingFile::link_as(const fs::path& target) const {
    if (hidden_.empty()) {
        // An unnamed file is linked through its /proc entry: linkat with
        // AT_EMPTY_PATH would need a capability. Either way it fails with
        // EEXIST rather than replace.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != ENOENT) return errno;
        // No /proc mounted.
        return ::linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without a no-replace rename: a link fails on a taken
    // name just the same.
    if (::link(hidden_.c_str(), target.c_str()) != 0) return errno;
    ::unlink(hidden_.c_str());
    return 0;
}

Result<fs::path> PendingFile::publish(const std::function<std::string(int)>& name) {
    if (published_) return Error("cannot write song: it has its name already");
    if (::fsync(fd_) != 0) return error_in(dir_, errno);
    for (int number = 1; number <= limits::kSongNameNumbers; ++number) {
        const std::string leaf = name(number);
        if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos)
            return Error("cannot name song \"" + leaf + "\": not a file name");
        const fs::path target = dir_ / leaf;
        const int err = link_as(target);
        if (err == 0) {
            published_ = true;
            return target;
        }
        if (err != EEXIST) return error_in(dir_, err);
    }
    return Error("cannot name song " + name(1) + ": " + std::to_string(limits::kSongNameNumbers) +
                 " files of that name are there already");
}

}  // namespace orvane::audio::timeshift
