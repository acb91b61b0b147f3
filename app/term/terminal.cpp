#include "app/term/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

#include "core/util/wake.hpp"

namespace orvane::term {
namespace {

// What emergency_restore() needs, kept where a signal handler can reach it.
// Written by the interface thread while `saved_active` is lowered, before it
// is raised (release); read by handlers only after seeing it raised
// (acquire). Whoever lowers it gives the terminal back, so that is done once.
struct SavedTerminal {
    int in_fd = -1;
    int out_fd = -1;
    termios settings{};  // as found before raw mode
};
SavedTerminal saved;
std::atomic<bool> saved_active{false};
// Mouse reports were switched on; read by whoever restores.
std::atomic<bool> mouse_active{false};
std::atomic<bool> terminal_open{false};  // a Terminal object exists

// Held for every write of a frame and for release_for_good(), so the final
// restore never lands in the middle of a frame and no frame follows it.
std::mutex output_mutex;
bool released_for_good = false;  // guarded by output_mutex

std::atomic<bool> resized_flag{false};
std::atomic<int> terminate_signal{0};
std::atomic<bool> stop_flag{false};
std::atomic<bool> continued_flag{false};
std::atomic<int> signal_wake_fd{-1};

// Every signal whose default action ends the process, but for the ones the
// main loop turns into a clean quit.
constexpr int kDeadlySignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGQUIT,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP};
constexpr int kFlagSignals[] = {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT};

Error errno_error(const char* what) {
    return Error(std::string(what) + ": " + std::strerror(errno));
}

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

// Raw input: bytes as typed, no echo, no signals from keys (Ctrl+C and
// Ctrl+Z are keys), no flow control, no CR/NL translation; reads return at
// once.
termios raw_of(const termios& original) {
    termios raw = original;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void poke() noexcept { Wake::poke_fd(signal_wake_fd.load(std::memory_order_relaxed)); }

void on_resize(int) {
    resized_flag.store(true, std::memory_order_relaxed);
    poke();
}
void on_terminate(int sig) {
    terminate_signal.store(sig, std::memory_order_relaxed);
    poke();
}
void on_stop(int) {
    stop_flag.store(true, std::memory_order_relaxed);
    poke();
}
void on_continue(int) {
    continued_flag.store(true, std::memory_order_relaxed);
    poke();
}

void on_deadly(int sig) {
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

bool ignored(int sig) {
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Stops the whole process as the default SIGTSTP action does; returns once
// it is continued. In an orphaned process group the stop is refused by the
// kernel and this returns at once.
void stop_process() {
    struct sigaction dfl {
    }, old{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &old);
    ::raise(SIGTSTP);
    sigaction(SIGTSTP, &old, nullptr);
}

}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::open(int in_fd, int out_fd) {
    if (terminal_open.exchange(true)) return Error("the terminal is already taken over");
    std::unique_ptr<Terminal> t(new Terminal(in_fd, out_fd));
    if (auto entered = t->enter(); !entered) {
        t->restored_ = true;
        return entered.error();
    }
    return t;
}

Result<void> Terminal::enter() {
    termios original{};
    if (::tcgetattr(in_fd_, &original) != 0)
        return errno_error("cannot read the terminal settings");
    termios raw = raw_of(original);
    saved.in_fd = in_fd_;
    saved.out_fd = out_fd_;
    saved.settings = original;
    saved_active.store(true, std::memory_order_release);
    // TCSANOW: keys typed before the first frame are kept, not discarded.
    if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) {
        auto err = errno_error("cannot switch the terminal to raw mode");
        saved_active.store(false, std::memory_order_release);
        return err;
    }
    if (auto w = write(kEnterSequence); !w) {
        (void)give_back();
        return Error::wrap("cannot take over the terminal", w.error());
    }
    return {};
}

Terminal::~Terminal() {
    (void)restore();
    terminal_open.store(false);
}

Result<void> Terminal::give_back() {
    std::lock_guard lock(output_mutex);
    // Whoever lowers the flag restores; a signal handler may have done it.
    if (!saved_active.exchange(false, std::memory_order_acq_rel)) return {};
    Result<void> result;
    if (mouse_active.exchange(false) &&
        !write_all(out_fd_, kMouseOffSequence.data(), kMouseOffSequence.size()))
        result = errno_error("cannot write to the terminal");
    if (!write_all(out_fd_, kLeaveSequence.data(), kLeaveSequence.size()) && result.ok())
        result = errno_error("cannot write to the terminal");
    if (::tcsetattr(in_fd_, TCSAFLUSH, &saved.settings) != 0 && result.ok())
        result = errno_error("cannot restore the terminal settings");
    return result;
}

Result<void> Terminal::enable_mouse() {
    mouse_active.store(true);
    return write(kMouseOnSequence);
}

Result<void> Terminal::restore() {
    if (restored_) return {};
    restored_ = true;
    return give_back();
}

Result<void> Terminal::suspend() {
    if (restored_) return {};
    bool mouse = mouse_active.load();
    ORVANE_TRY(give_back());
    stop_process();
    ORVANE_TRY(enter());
    return mouse ? enable_mouse() : Result<void>{};
}

Result<void> Terminal::reenter() {
    if (restored_) return {};
    if (!saved_active.load(std::memory_order_acquire)) return enter();
    // Still ours, but whoever stopped and continued us may have reset the
    // modes or left the alternate screen.
    termios raw = raw_of(saved.settings);
    if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0)
        return errno_error("cannot switch the terminal to raw mode");
    ORVANE_TRY(write(kEnterSequence));
    return mouse_active.load() ? write(kMouseOnSequence) : Result<void>{};
}

std::optional<Size> Terminal::size() const {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        if (::ioctl(in_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
            return std::nullopt;
    }
    return Size{ws.ws_col, ws.ws_row};
}

Result<void> Terminal::write(std::string_view bytes) {
    std::lock_guard lock(output_mutex);
    if (released_for_good) return {};
    if (!write_all(out_fd_, bytes.data(), bytes.size()))
        return errno_error("cannot write to the terminal");
    return {};
}

std::vector<KeyEvent> Terminal::take_queued(size_t max) {
    size_t n = std::min(max, queued_.size() - next_);
    std::vector<KeyEvent> out(std::make_move_iterator(queued_.begin() + ptrdiff_t(next_)),
                              std::make_move_iterator(queued_.begin() + ptrdiff_t(next_ + n)));
    next_ += n;
    if (next_ == queued_.size()) {
        queued_.clear();
        next_ = 0;
    }
    return out;
}

// Reads everything waiting on the input (up to 64 KiB) and decodes it. False
// when the input has hung up.
Result<bool> Terminal::read_waiting() {
    constexpr size_t kMaxRead = 64 * 1024;
    char buf[4096];
    size_t total = 0;
    while (total < kMaxRead) {
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return errno_error("cannot read terminal input");
        }
        if (n == 0) return total > 0;
        total += size_t(n);
        auto keys = decoder_.feed(std::string_view(buf, size_t(n)), Clock::now());
        queued_.insert(queued_.end(), std::make_move_iterator(keys.begin()),
                       std::make_move_iterator(keys.end()));
        if (size_t(n) < sizeof buf) break;
    }
    return true;
}

Result<std::vector<KeyEvent>> Terminal::read_keys(Clock::time_point until, int wake_fd,
                                                  size_t max) {
    auto queue = [this](std::vector<KeyEvent> keys) {
        queued_.insert(queued_.end(), std::make_move_iterator(keys.begin()),
                       std::make_move_iterator(keys.end()));
    };
    queue(decoder_.flush(Clock::now()));
    if (next_ < queued_.size()) return take_queued(max);
    while (true) {
        auto now = Clock::now();
        // Wake up for a held Esc's time-out too.
        auto wake_at = until;
        if (auto d = decoder_.deadline()) wake_at = std::min(wake_at, *d);
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
        pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int r = ::poll(fds, wake_fd >= 0 ? 2 : 1, int(std::clamp<long long>(wait, 0, 60'000)));
        if (r < 0) {
            if (errno == EINTR) return std::vector<KeyEvent>{};  // a signal: let the loop look
            return errno_error("cannot wait for terminal input");
        }
        short got = fds[0].revents;
        if (got & (POLLERR | POLLNVAL)) return Error("the terminal input is closed");
        if (got & (POLLIN | POLLHUP)) {
            ORVANE_TRY_ASSIGN(bool read, read_waiting());
            if (!read && (got & POLLHUP)) return Error("the terminal input is closed");
        }
        queue(decoder_.flush(Clock::now()));
        if (next_ < queued_.size()) return take_queued(max);
        if (wake_fd >= 0 && fds[1].revents != 0) return std::vector<KeyEvent>{};
        if (Clock::now() >= until) return std::vector<KeyEvent>{};
    }
}

Result<std::optional<KeyEvent>> Terminal::poll_key(std::chrono::milliseconds timeout) {
    ORVANE_TRY_ASSIGN(std::vector<KeyEvent> keys, read_keys(Clock::now() + timeout, -1, 1));
    if (keys.empty()) return std::optional<KeyEvent>{};
    return std::optional<KeyEvent>(std::move(keys.front()));
}

void emergency_restore() noexcept {
    if (!saved_active.exchange(false, std::memory_order_acq_rel)) return;
    if (mouse_active.exchange(false))
        write_all(saved.out_fd, kMouseOffSequence.data(), kMouseOffSequence.size());
    write_all(saved.out_fd, kLeaveSequence.data(), kLeaveSequence.size());
    ::tcsetattr(saved.in_fd, TCSAFLUSH, &saved.settings);
}

void release_for_good() noexcept {
    std::lock_guard lock(output_mutex);
    released_for_good = true;
    emergency_restore();
}

void install_signal_flags(int wake_fd) {
    signal_wake_fd.store(wake_fd);
    set_handler(SIGWINCH, on_resize, SA_RESTART);
    // No SA_RESTART: the input wait returns at once so the loop sees the flag.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) set_handler(sig, on_terminate, 0);
    // These two also reach the engine's and the worker's threads: their
    // system calls carry on; the loop hears of them through `wake_fd`.
    set_handler(SIGTSTP, on_stop, SA_RESTART);
    set_handler(SIGCONT, on_continue, SA_RESTART);
}

void reset_signal_flags() {
    for (int sig : kFlagSignals) set_handler(sig, SIG_DFL, 0);
    signal_wake_fd.store(-1);
}

bool take_resized() noexcept { return resized_flag.exchange(false, std::memory_order_relaxed); }

int termination_signal() noexcept { return terminate_signal.load(std::memory_order_relaxed); }

bool take_stop_request() noexcept { return stop_flag.exchange(false, std::memory_order_relaxed); }

bool take_continued() noexcept { return continued_flag.exchange(false, std::memory_order_relaxed); }

void install_crash_restore() {
    // A signal the program was started with ignored stays ignored.
    for (int sig : kDeadlySignals)
        if (!ignored(sig)) set_handler(sig, on_deadly, SA_RESETHAND);
}

}  // namespace orvane::term
