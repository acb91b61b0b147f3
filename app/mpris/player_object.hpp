#pragma once
// The object "/org/mpris/MediaPlayer2" with the root and Player interfaces
// of MPRIS 2. Lives on the bus thread only: its getters read the state last
// handed over, its methods and the Volume setter send commands.

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <memory>

#include "core/playback/media.hpp"
#include "core/util/channel.hpp"

namespace orvane::mpris {

class PlayerObject {
public:
    PlayerObject(sdbus::IConnection& bus, Sender<audio::media::Command> commands);

    // Takes a new state and announces the properties that changed, and
    // Seeked when what is heard jumped (see media::position_jumped; the
    // time between two states is taken as they arrive here).
    void show(const audio::media::State& next);

private:
    void register_root();
    void register_player();
    std::map<std::string, sdbus::Variant> metadata() const;

    Sender<audio::media::Command> commands_;
    audio::media::State state_;
    std::chrono::steady_clock::time_point shown_at_;  // when state_ came
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace orvane::mpris
