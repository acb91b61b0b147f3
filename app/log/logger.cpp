#include "app/log/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

namespace orvane::logger {
namespace {

struct Log {
    std::mutex mu;
    int fd = -1;  // written under mu; -1 when the file could not be opened
};

// Set once by install, never freed: the log lives as long as the process, so
// threads still running at exit can log safely.
std::atomic<Log*> g_log{nullptr};

// The log holds station names, URLs and errors: the user's alone (0600,
// also for a file left by an older run). A symbolic link put in its place
// is not followed, and anything but a plain file (a FIFO would block the
// open) is not written to.
int open_log(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void install(const std::filesystem::path& path) {
    if (g_log.load(std::memory_order_acquire) != nullptr) return;
    auto* fresh = new Log;
    fresh->fd = open_log(path);
    Log* expected = nullptr;
    if (!g_log.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        if (fresh->fd >= 0) ::close(fresh->fd);
        delete fresh;
    }
}

void log(std::string_view line) {
    Log* l = g_log.load(std::memory_order_acquire);
    if (l == nullptr) return;
    std::string buf;
    buf.reserve(line.size() + 1);
    buf.append(line);
    buf.push_back('\n');
    std::lock_guard lock(l->mu);
    if (l->fd < 0) return;
    // Unbuffered: each line reaches the OS before returning, so lines written
    // before a crash are kept. Errors are ignored: the log never stops the program.
    size_t off = 0;
    while (off < buf.size()) {
        ssize_t n = ::write(l->fd, buf.data() + off, buf.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
}

}  // namespace orvane::logger
