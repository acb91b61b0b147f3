#include <poll.h>

#include <cerrno>
#include <csignal>

#include "app/audio/engine.hpp"
#include "app/cli/play_mode.hpp"
#include "app/cli/report.hpp"
#include "app/tui/config.hpp"
#include "core/paths/paths.hpp"
#include "core/util/wake.hpp"

namespace orvane::cli {

namespace {

// Waits until a status is sent (`wake`) or the reader of standard output
// has gone: a pipe whose reader left reports an error condition, a terminal
// that went away a hang-up; a file never does. True when the reader is gone.
bool wait_for_status_or_reader_gone(const Wake& wake) {
    pollfd fds[2] = {{1, 0, 0}, {wake.fd(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno != EINTR) return true;
    wake.drain();
    return n > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// Ok(true) to go on, Ok(false) when the reader is gone, or the write error.
Result<bool> print(std::string_view line) {
    int failed = write_stdout(line);
    if (failed == 0) return true;
    if (failed == EPIPE) return false;
    return write_error(failed);
}

// Leveling as the configuration file says (its defaults when there is none
// or it does not load). The play command only reads the file.
audio::Leveling configured_leveling() {
    auto dir = paths::data_dir();
    if (!dir) return {};
    return tui::config::Config::load(*dir / paths::kConfigFile).leveling;
}

}  // namespace

Result<void> run_play_mode(const std::string& url) {
    // A closed pipe (stdout, a sound server's socket) must end a write with
    // an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    Wake wake;  // outlives the engine, whose threads poke it
    // Leveled as in the interface, but nothing is learned: the stream has
    // no station id to remember it by.
    ORVANE_TRY_ASSIGN(audio::AudioEngine engine,
                      audio::AudioEngine::spawn({.leveling = configured_leveling()}));
    engine.wake_on_status([&wake] { wake.poke(); });
    engine.play(url);
    auto go_on = print("playing " + url + " (ctrl-c to stop)\n");
    // Runs until interrupted or until nobody reads the reports any more (as
    // `orvane play URL | head -2` expects), printing each status as it
    // comes.
    while (go_on && *go_on) {
        while (go_on && *go_on) {
            auto status = engine.next_status();
            if (!status) break;
            go_on = print("status: " + audio::to_text(*status) + "\n");
        }
        if (go_on && *go_on && wait_for_status_or_reader_gone(wake)) break;
    }
    if (!go_on) return go_on.error();
    return {};
}

}  // namespace orvane::cli
