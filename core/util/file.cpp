/*
 * Reads and writes whole files through POSIX calls and turns errno into error messages. Reads go
 * through read_user_file, which tells a missing file from an unreadable one; read_file folds both
 * into nothing. Writes go through write_file_atomic, which fills a temporary file and renames it
 * over the target. save_user_file joins the two: it reads the current file, moves it aside if it
 * does not load, then writes.
 */
#include "core/util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// "cannot write /path: Permission denied": a failure names the file.
Error write_error(const fs::path& path, int err) {
    return Error("cannot write " + path.string() + ": " + std::strerror(err));
}

// Creates `dir` and its missing ancestors with mode 0700; 0 or the errno
// of the first failure.
int make_dirs(const fs::path& dir) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return 0;
    const fs::path parent = dir.parent_path();
    // The root is its own parent, so comparing the two ends the recursion there; a relative path
    // ends it with an empty parent.
    if (!parent.empty() && parent != dir)
        if (int err = make_dirs(parent); err != 0) return err;
    // EEXIST may mean that another process just made the folder or that a plain file has the name;
    // the check below tells them apart.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return fs::is_directory(dir, ec) ? 0 : EEXIST;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write the loop goes on with the rest: of 10 bytes with 4 written, the next
        // round starts at the fifth.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::optional<std::string> read_file(const fs::path& path) {
    auto bytes = read_user_file(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

Result<void> create_dirs(const fs::path& dir, std::string_view what) {
    if (int err = make_dirs(dir); err != 0)
        return Error("cannot create " + std::string(what) + " " + dir.string() + ": " +
                     std::strerror(err));
    return {};
}

Result<void> create_private_file(const fs::path& path) {
    // Only a new file is opened here: closing a descriptor of a file the
    // process has open elsewhere would drop that one's POSIX locks (SQLite's).
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno == EEXIST) return {};
    if (fd < 0) return Error("cannot create " + path.string() + ": " + std::strerror(errno));
    ::close(fd);
    return {};
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) ORVANE_TRY(create_dirs(path.parent_path()));
    // A private name beside the target, readable by the user alone: the
    // renamed file keeps that mode.
    static std::atomic<unsigned> counter{0};
    std::string tmpl;
    int fd = -1;
    // Only a taken name (EEXIST) is worth another try, with the next number; any other error ends
    // the loop and leaves its errno for the message.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmpl = path.string() + ".tmp." + std::to_string(::getpid()) + "." +
               std::to_string(counter.fetch_add(1));
        fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return write_error(path, errno);
    // fsync comes before the rename, so the target's name is not given to contents that have yet
    // to reach the disk.
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    // Saved at once, because the close and unlink below may overwrite errno.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        return write_error(path, err);
    }
    return {};
}

fs::path kept_path(const fs::path& path) {
    fs::path kept = path;
    kept += ".bad";
    return kept;
}

std::string load_failure_notice(const LoadFailure& f) {
    // Both paths first: a narrow screen cuts the line at its end.
    return f.path.string() + " did not load, it will be kept as " + kept_path(f.path).string() +
           "; defaults in use (" + f.why + ")";
}

Result<std::optional<std::string>> read_user_file(const fs::path& path, size_t max_bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return Error(std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) return Error("a folder");
    // O_NONBLOCK keeps open from waiting on a pipe that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error(std::strerror(errno));
    std::string bytes;
    char buf[65536];
    while (bytes.size() < max_bytes) {
        // The last read is cut to what the cap leaves: with max_bytes 100000 and 65536 held, at
        // most 34464 are asked for.
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return Error(std::strerror(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

Result<void> save_user_file(const fs::path& path, std::string_view bytes,
                            const std::function<bool(std::string_view)>& loads) {
    auto now = read_user_file(path);
    // A read error or bytes that `loads` refuses move the file aside; a missing file or one that
    // loads goes straight to the write.
    if (!now || (*now && !loads(**now))) {
        const fs::path kept = kept_path(path);
        if (::rename(path.c_str(), kept.c_str()) != 0)
            return Error("cannot keep " + path.string() + " as " + kept.string() + ": " +
                         std::strerror(errno));
    }
    return write_file_atomic(path, bytes);
}

}  // namespace orvane
