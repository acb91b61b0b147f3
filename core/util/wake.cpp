#include "core/util/wake.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvane {

Wake::Wake() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Wake::~Wake() {
    if (fd_ >= 0) ::close(fd_);
}

bool Wake::drain() const noexcept {
    uint64_t count = 0;
    return fd_ >= 0 && ::read(fd_, &count, sizeof count) == ssize_t(sizeof count);
}

void Wake::poke_fd(int fd) noexcept {
    if (fd < 0) return;
    int saved = errno;  // a signal handler must leave errno as it found it
    uint64_t one = 1;
    // A full counter (not reachable in practice) is already readable.
    (void)!::write(fd, &one, sizeof one);
    errno = saved;
}

}  // namespace orvane
