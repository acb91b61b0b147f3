/*
 * Wires the bus service to the main loop: commands come in through a channel, changed media states
 * go out.
 */
#include "app/interactive/media_link.hpp"

#include "app/tui/media_state.hpp"

namespace orvane::tui {

MediaLink::MediaLink() {
    auto channel = make_channel<audio::media::Command>();
    commands_ = std::move(channel.rx);
    service_ = mpris::Service::start(std::move(channel.tx));
}

void MediaLink::publish(const model::Model& m) {
    audio::media::State now = media_state(m);
    // An empty `shown_` equals no state, so the first call always publishes.
    if (shown_ == now) return;
    // Copied before `now` is moved away.
    shown_ = now;
    service_->publish(std::move(now));
}

}  // namespace orvane::tui
