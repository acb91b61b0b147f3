#include "app/audio/mix/status_out.hpp"

#include <utility>
#include <variant>

namespace orvane::audio {
namespace {

// Statuses under which the listener expects sound from a stream.
bool sounding(const Status& s) {
    return std::holds_alternative<status::Playing>(s) ||
           std::holds_alternative<status::Reconnecting>(s);
}

}  // namespace

StatusOut::StatusOut(Sender<Status> tx) : shared_(std::make_shared<Shared>(std::move(tx))) {}

bool StatusOut::send_locked(Shared& s, Status status) {
    s.last_sent = status;
    return s.tx.send(std::move(status));
}

bool StatusOut::send(Status status) const {
    if (!shared_) return false;
    Shared& s = *shared_;
    std::lock_guard lock(s.mu);
    if (s.device_away && sounding(status)) {
        s.held = std::move(status);
        return true;
    }
    // A stream that ends, fails or starts anew is news even without a
    // device; what was kept back is stale then.
    s.held.reset();
    return send_locked(s, std::move(status));
}

void StatusOut::device_lost(const std::string& text) const {
    if (!shared_) return;
    Shared& s = *shared_;
    std::lock_guard lock(s.mu);
    if (s.device_away) return;
    s.device_away = true;
    if (!s.last_sent || !sounding(*s.last_sent)) return;  // nothing was to be heard
    s.held = s.last_sent;
    send_locked(s, status::Error{text, true});
}

void StatusOut::device_back() const {
    if (!shared_) return;
    Shared& s = *shared_;
    std::lock_guard lock(s.mu);
    if (!s.device_away) return;
    s.device_away = false;
    if (auto held = std::exchange(s.held, std::nullopt)) send_locked(s, std::move(*held));
}

}  // namespace orvane::audio
