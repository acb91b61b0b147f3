#include "app/log/logger.hpp"

#include <fcntl.h>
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

}  // namespace

void install(const std::filesystem::path& path) {
    if (g_log.load(std::memory_order_acquire) != nullptr) return;
    auto* fresh = new Log;
    fresh->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
