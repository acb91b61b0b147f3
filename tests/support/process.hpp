#pragma once
// Runs a child process with bounded time and captures what it prints.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 when killed by a signal or the time-out
    int signal = 0;      // the signal that ended it, if any
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Extra or changed environment variables; a value of nullopt unsets one.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::filesystem::path> cwd;
    std::string stdin_data;
    std::chrono::milliseconds timeout{20000};
    // A cap on the child's address space (RLIMIT_AS), so a runaway
    // allocation fails in the child instead of taking the machine's memory.
    std::optional<size_t> address_space_bytes;
};

// Runs argv[0] (searched in PATH) with the arguments; kills it with SIGKILL
// after the time-out.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

// A child left running in the background (a server, a stream feeder). Killed
// (SIGTERM, then SIGKILL) when the object goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& opts = {},
                      const std::filesystem::path& log_file = "/dev/null");
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    int pid() const { return pid_; }
    bool running();
    // The most memory the child had resident (its VmHWM), in KiB; known
    // once it has ended and been reaped (by running() or stop()), else 0.
    long peak_memory_kb() const { return peak_kb_; }
    // Sends `sig` and waits up to `wait` for the child to end.
    void stop(int sig = 15, std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

private:
    // Reaps the child if it has ended (waits for it with `block`).
    bool reap(bool block);

    int pid_ = -1;
    long peak_kb_ = 0;
};

// The whole text of a file a test process writes to; "" while it is not
// there.
std::string read_text(const std::filesystem::path& path);

// The lines of a program's output, each without its line feed (text after
// the last line feed is left out).
std::vector<std::string> lines_of(const std::string& text);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port();

// Polls until a TCP connect to 127.0.0.1:port succeeds or the time runs out.
bool wait_for_port(int port, std::chrono::milliseconds timeout);

}  // namespace orvane::testing
