#include <csignal>
#include <cstdio>
#include <thread>

#include "app/audio/engine.hpp"
#include "app/cli/modes.hpp"

namespace orvane::cli {

Result<void> run_play_mode(const std::string& url) {
    // A closed pipe (stdout, a sound server's socket) must end a write with
    // an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto engine = audio::AudioEngine::spawn();
    if (!engine) return engine.error();
    engine->play(url);
    std::printf("playing %s (ctrl-c to stop)\n", url.c_str());
    std::fflush(stdout);
    // Runs until interrupted; at most one status line per tick.
    for (;;) {
        if (auto status = engine->status.try_recv()) {
            std::printf("status: %s\n", audio::to_text(*status).c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace orvane::cli
