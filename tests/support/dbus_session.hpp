#pragma once
// A private D-Bus session bus for tests: its own dbus-daemon on a socket in
// a temporary folder, and playerctl as the media-control client on it. The
// daemon is killed when the object goes.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::testing {

class DbusSession {
public:
    // Starts the daemon; throws std::runtime_error when its socket does not
    // answer within 5 s.
    DbusSession();
    ~DbusSession();
    DbusSession(const DbusSession&) = delete;
    DbusSession& operator=(const DbusSession&) = delete;

    // The value for DBUS_SESSION_BUS_ADDRESS.
    std::string address() const { return "unix:path=" + socket_.string(); }

    // Runs `playerctl ARGS...` on this bus (at most 5 s); its output trimmed
    // of the final line feed, or "exit N: <stderr>" when it failed.
    std::string playerctl(const std::vector<std::string>& args) const;

    // Polls `playerctl ARGS...` until `pred` holds for its output; false
    // after `timeout` (the last output is left in `last`).
    bool wait_playerctl(const std::vector<std::string>& args,
                        const std::function<bool(const std::string&)>& pred, std::string& last,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(8000)) const;

private:
    TempDir dir_;
    std::filesystem::path socket_;
    std::unique_ptr<BackgroundProcess> daemon_;
};

}  // namespace orvane::testing
