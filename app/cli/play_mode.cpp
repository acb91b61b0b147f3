#include <poll.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "app/audio/engine.hpp"
#include "app/cli/play_mode.hpp"
#include "app/cli/report.hpp"

namespace orvane::cli {

namespace {

constexpr auto kTick = std::chrono::milliseconds(200);

// True once the reader of a pipe on standard output has gone (the pipe then
// reports an error condition); a terminal or a file never does.
bool reader_gone() {
    pollfd p{1, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLNVAL)) != 0;
}

// Ok(true) to go on, Ok(false) when the reader is gone, or the write error.
Result<bool> print(std::string_view line) {
    int failed = write_stdout(line);
    if (failed == 0) return true;
    if (failed == EPIPE) return false;
    return write_error(failed);
}

}  // namespace

Result<void> run_play_mode(const std::string& url) {
    // A closed pipe (stdout, a sound server's socket) must end a write with
    // an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    ORVANE_TRY_ASSIGN(audio::AudioEngine engine, audio::AudioEngine::spawn());
    engine.play(url);
    auto go_on = print("playing " + url + " (ctrl-c to stop)\n");
    // Runs until interrupted or until nobody reads the reports any more (as
    // `orvane play URL | head -2` expects); at most one status line per tick.
    while (go_on && *go_on && !reader_gone()) {
        if (auto status = engine.status.try_recv())
            go_on = print("status: " + audio::to_text(*status) + "\n");
        if (go_on && *go_on) std::this_thread::sleep_for(kTick);
    }
    if (!go_on) return go_on.error();
    return {};
}

}  // namespace orvane::cli
