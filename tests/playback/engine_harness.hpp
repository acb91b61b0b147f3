#pragma once
// Collects an engine's status reports for tests, waiting with bounded time.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/engine.hpp"

namespace orvane::testing {

class StatusLog {
public:
    explicit StatusLog(audio::AudioEngine& engine) : engine_(engine) {}

    // Drains the status channel.
    const std::vector<audio::Status>& all() {
        while (auto s = engine_.status.try_recv()) seen_.push_back(std::move(*s));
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
