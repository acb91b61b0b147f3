/*
 * Starts a dbus-daemon on a socket path and drives playerctl against it. The constructor returns
 * once a plain connect to the socket succeeds, so later calls find a bus that accepts clients.
 * Each playerctl run gets the bus address through its environment, and polling repeats that run
 * until the predicate holds.
 */
#include "tests/support/dbus_session.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

bool can_connect(const std::filesystem::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the zeroed array holds keeps the path null-terminated.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

DbusSession::DbusSession() : socket_(dir_ / "bus") {
    daemon_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--nosyslog", "--address=" + address(), "--print-address"},
        ProcessOptions{}, dir_ / "daemon.log");
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!can_connect(socket_)) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("dbus-daemon did not start");
        std::this_thread::sleep_for(20ms);
    }
}

// The daemon goes first, while the folder with its socket and log still exists.
DbusSession::~DbusSession() { daemon_.reset(); }

std::string DbusSession::playerctl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"playerctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opts;
    opts.env["DBUS_SESSION_BUS_ADDRESS"] = address();
    opts.timeout = 5000ms;
    ProcessResult r = run_process(argv, opts);
    // A failed run comes back as ordinary text, so a polling predicate sees "exit 1: ..." and can
    // simply wait for the next try.
    if (r.exit_code != 0) return "exit " + std::to_string(r.exit_code) + ": " + r.err;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool DbusSession::wait_playerctl(const std::vector<std::string>& args,
                                 const std::function<bool(const std::string&)>& pred,
                                 std::string& last, std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        last = playerctl(args);
        if (pred(last)) return true;
        // Checked after the run, so there is at least one try even with a zero timeout.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace orvane::testing
