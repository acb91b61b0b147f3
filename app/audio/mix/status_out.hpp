#pragma once
// Where the engine's statuses go: the controller's and the decode threads'
// own, and the sound device's. While the device is away nothing can be
// heard, so a stream that was heard is reported as that device error, and
// its Playing or Reconnecting is kept back until the device is open again;
// then the latest of them follows, so the interface says LIVE only over
// sound.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/playback/command.hpp"
#include "core/util/channel.hpp"

namespace orvane::audio {

class StatusOut {
public:
    // Goes nowhere: what a finished job keeps.
    StatusOut() = default;
    // A plain outlet: no device reports it (tests, a lone decode thread).
    StatusOut(Sender<Status> tx);  // NOLINT: implicit on purpose

    // A status of a stream or of the controller; false when nobody listens
    // any more.
    bool send(Status status) const;
    // The sound device failed (`text` says how) or opened again. Called by
    // the output thread on each change.
    void device_lost(const std::string& text) const;
    void device_back() const;

private:
    struct Shared {
        explicit Shared(Sender<Status> out) : tx(std::move(out)) {}
        std::mutex mu;
        Sender<Status> tx;                // guarded by mu (sends stay in order)
        bool device_away = false;         // guarded by mu
        std::optional<Status> last_sent;  // guarded by mu
        // The Playing or Reconnecting kept back while the device is away;
        // guarded by mu.
        std::optional<Status> held;
    };
    static bool send_locked(Shared& s, Status status);

    std::shared_ptr<Shared> shared_;
};

}  // namespace orvane::audio
