#pragma once
// What the tests of the whole engine share: a fixture with an Icecast server
// as the station and the recording ALSA device, and a log of the engine's
// status reports that waits with bounded time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/engine.hpp"
#include "tests/support/alsa_capture.hpp"
#include "tests/support/icecast.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace orvane::testing {

using audio::AudioEngine;
using audio::Status;
namespace st = audio::status;

class EngineHarness : public ::testing::Test {
protected:
    static constexpr double kRate = 48000;  // of the recording

    // The recording device takes what engines spawned from now on play; the
    // test feeds the server's mounts.
    void SetUp() override { capture_.activate(); }

    // A new engine at `volume`, told to play the server's `mount`; or what
    // its spawn failed with.
    Result<AudioEngine> spawn_playing(const std::string& mount, float volume,
                                      const audio::EngineOptions& options = {}) {
        auto engine = AudioEngine::spawn(options);
        if (engine) {
            engine->set_volume(volume);
            engine->play(server_.url(mount));
        }
        return engine;
    }

    // The recorded left channel from `from` (a sample count of both
    // channels) on.
    std::vector<float> recorded(size_t from = 0) const {
        auto left = tone::channel(capture_.samples(), 2, 0);
        left.erase(left.begin(),
                   left.begin() + static_cast<std::ptrdiff_t>(std::min(from / 2, left.size())));
        return left;
    }

    TempDir dir_;
    AlsaCapture capture_{dir_.path(), {.rate = 48000, .channels = 2}};
    IcecastServer server_;
};

class StatusLog {
public:
    explicit StatusLog(audio::AudioEngine& engine) : engine_(engine) {}

    // Drains the status channel.
    const std::vector<audio::Status>& all() {
        while (auto s = engine_.next_status()) seen_.push_back(std::move(*s));
        return seen_;
    }

    // Waits until a status received from now on, or already received, meets
    // `pred`; false after `timeout`.
    bool wait_for(const std::function<bool(const audio::Status&)>& pred,
                  std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (const auto& s : all())
                if (pred(s)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    template <class T>
    size_t count() {
        size_t n = 0;
        for (const auto& s : all()) n += std::holds_alternative<T>(s) ? 1 : 0;
        return n;
    }

    template <class T>
    bool wait_count(size_t n, std::chrono::milliseconds timeout) {
        return wait_for([&](const audio::Status&) { return count<T>() >= n; }, timeout);
    }

    // Every status so far in its text form, one per line (for messages).
    std::string text() {
        std::string out;
        for (const auto& s : all()) out += audio::to_text(s) + "\n";
        return out;
    }

private:
    audio::AudioEngine& engine_;
    std::vector<audio::Status> seen_;
};

}  // namespace orvane::testing
