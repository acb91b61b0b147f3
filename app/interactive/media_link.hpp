#pragma once
// The desktop media control (MPRIS) beside the main loop: once a frame its
// calls are taken as messages for `update`, and the model's media state is
// handed to the bus thread when it changed.

#include <memory>
#include <optional>

#include "app/mpris/service.hpp"
#include "app/tui/message.hpp"
#include "app/tui/model.hpp"
#include "core/playback/media.hpp"
#include "core/util/channel.hpp"

namespace orvane::tui {

class MediaLink {
public:
    // Starts the bus thread (which logs one line and ends without a bus).
    MediaLink();

    // Every call received since the last frame, in order, through `apply`.
    template <class Apply>
    void drain(Apply&& apply) {
        while (auto c = commands_.try_recv())
            apply(message::Msg{message::msg::Remote{std::move(*c)}});
    }

    // Compares the model's media state with the one last handed over.
    void publish(const model::Model& m);

private:
    Receiver<audio::media::Command> commands_;
    std::unique_ptr<mpris::Service> service_;
    std::optional<audio::media::State> shown_;  // last handed to the bus thread
};

}  // namespace orvane::tui
