#include "core/util/file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// "cannot write /path: Permission denied": a failure names the file.
Error write_error(const fs::path& path, int err) {
    return Error("cannot write " + path.string() + ": " + std::strerror(err));
}

// Writes all of `bytes` to `fd`, retrying short writes.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

Result<void> create_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error("cannot create folder " + dir.string() + ": " + ec.message());
    return {};
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) ORVANE_TRY(create_dirs(path.parent_path()));
    // A private name beside the target, created with the usual 0666 mode
    // (minus the umask) so the renamed file gets the same mode a plain
    // create would give it.
    static std::atomic<unsigned> counter{0};
    std::string tmpl;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmpl = path.string() + ".tmp." + std::to_string(::getpid()) + "." +
               std::to_string(counter.fetch_add(1));
        fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return write_error(path, errno);
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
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

}  // namespace orvane
