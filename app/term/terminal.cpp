#include "app/term/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>

namespace orvane::term {
namespace {

// What emergency_restore() needs, kept where a signal handler can reach it.
// Written by Terminal::open before `saved_active` is raised (release) and
// read by handlers only after seeing it raised (acquire); `saved_active` is
// lowered exactly once, by whoever restores first.
struct SavedTerminal {
    int in_fd = -1;
    int out_fd = -1;
    termios settings{};
};
SavedTerminal saved;
std::atomic<bool> saved_active{false};
// Mouse reports were switched on; read by whoever restores.
std::atomic<bool> mouse_active{false};

std::atomic<bool> resized_flag{false};
std::atomic<int> terminate_signal{0};

Error errno_error(const char* what) { return Error(std::string(what) + ": " + std::strerror(errno)); }

// write(2) until done; async-signal-safe.
bool write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        data += n;
        len -= size_t(n);
    }
    return true;
}

void on_resize(int) { resized_flag.store(true, std::memory_order_relaxed); }
void on_terminate(int sig) { terminate_signal.store(sig, std::memory_order_relaxed); }

void on_crash(int sig) {
    emergency_restore();
    // SA_RESETHAND put the default action back; it runs once we return.
    ::raise(sig);
}

void set_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::open(int in_fd, int out_fd) {
    if (saved_active.load(std::memory_order_acquire)) return Error("the terminal is already taken over");
    termios original{};
    if (::tcgetattr(in_fd, &original) != 0) return errno_error("cannot read the terminal settings");
    termios raw = original;
    // Raw input: bytes as typed, no echo, no signals from keys (Ctrl+C is a
    // key), no flow control, no CR/NL translation; reads return at once.
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;

    saved.in_fd = in_fd;
    saved.out_fd = out_fd;
    saved.settings = original;
    saved_active.store(true, std::memory_order_release);

    std::unique_ptr<Terminal> t(new Terminal(in_fd, out_fd));
    if (::tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) {
        auto err = errno_error("cannot switch the terminal to raw mode");
        t->restored_ = true;
        saved_active.store(false, std::memory_order_release);
        return err;
    }
    if (auto w = t->write(enter_sequence); !w) {
        (void)t->restore();
        return Error::wrap("cannot take over the terminal", w.error());
    }
    return t;
}

Terminal::~Terminal() { (void)restore(); }

Result<void> Terminal::restore() {
    if (restored_) return {};
    restored_ = true;
    // Whoever lowers the flag restores; a signal handler may have done it.
    bool mine = saved_active.exchange(false, std::memory_order_acq_rel);
    if (!mine) return {};
    Result<void> result;
    if (mouse_active.exchange(false) && !write_all(out_fd_, mouse_off_sequence.data(), mouse_off_sequence.size()))
        result = errno_error("cannot write to the terminal");
    if (!write_all(out_fd_, leave_sequence.data(), leave_sequence.size()) && result.ok())
        result = errno_error("cannot write to the terminal");
    if (::tcsetattr(in_fd_, TCSAFLUSH, &saved.settings) != 0 && result.ok())
        result = errno_error("cannot restore the terminal settings");
    return result;
}

Result<void> Terminal::enable_mouse() {
    mouse_active.store(true);
    return write(mouse_on_sequence);
}

std::optional<Size> Terminal::size() const {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        if (::ioctl(in_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    }
    return Size{ws.ws_col, ws.ws_row};
}

Result<void> Terminal::write(std::string_view bytes) {
    if (!write_all(out_fd_, bytes.data(), bytes.size())) return errno_error("cannot write to the terminal");
    return {};
}

Result<std::optional<KeyEvent>> Terminal::poll_key(std::chrono::milliseconds timeout) {
    using Clock = KeyDecoder::Clock;
    auto take = [this]() -> std::optional<KeyEvent> {
        if (next_ >= queued_.size()) return std::nullopt;
        KeyEvent k = queued_[next_++];
        if (next_ == queued_.size()) {
            queued_.clear();
            next_ = 0;
        }
        return k;
    };
    auto queue = [this](std::vector<KeyEvent> keys) {
        queued_.insert(queued_.end(), keys.begin(), keys.end());
    };
    if (auto k = take()) return k;

    const auto end = Clock::now() + timeout;
    while (true) {
        auto now = Clock::now();
        queue(decoder_.flush(now));
        if (auto k = take()) return k;
        // Wake up for a held Esc's time-out too.
        auto until = end;
        if (auto d = decoder_.deadline()) until = std::min(until, *d);
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd p{in_fd_, POLLIN, 0};
        int r = ::poll(&p, 1, int(std::clamp<long long>(wait, 0, 60'000)));
        if (r < 0) {
            if (errno == EINTR) return std::optional<KeyEvent>{};  // a signal: let the loop look
            return errno_error("cannot wait for terminal input");
        }
        if (r == 0) {
            if (Clock::now() < end) continue;
            queue(decoder_.flush(Clock::now()));
            return take();
        }
        if (p.revents & (POLLERR | POLLNVAL)) return Error("the terminal input is closed");
        char buf[4096];
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno_error("cannot read terminal input");
        }
        if (n == 0) {
            if (p.revents & POLLHUP) return Error("the terminal input is closed");
            continue;
        }
        queue(decoder_.feed(std::string_view(buf, size_t(n)), Clock::now()));
        if (auto k = take()) return k;
        if (Clock::now() >= end) return std::optional<KeyEvent>{};
    }
}

void emergency_restore() noexcept {
    if (!saved_active.exchange(false, std::memory_order_acq_rel)) return;
    if (mouse_active.exchange(false)) write_all(saved.out_fd, mouse_off_sequence.data(), mouse_off_sequence.size());
    write_all(saved.out_fd, leave_sequence.data(), leave_sequence.size());
    ::tcsetattr(saved.in_fd, TCSAFLUSH, &saved.settings);
}

void install_signal_flags() {
    set_handler(SIGWINCH, on_resize, SA_RESTART);
    // No SA_RESTART: the input wait returns at once so the loop sees the flag.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) set_handler(sig, on_terminate, 0);
}

bool take_resized() noexcept { return resized_flag.exchange(false, std::memory_order_relaxed); }

int termination_signal() noexcept { return terminate_signal.load(std::memory_order_relaxed); }

void install_crash_restore() {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) set_handler(sig, on_crash, SA_RESETHAND);
}

}  // namespace orvane::term
