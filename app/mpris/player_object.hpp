#pragma once
// The object "/org/mpris/MediaPlayer2" with the root and Player interfaces
// of MPRIS 2. Lives on the bus thread only: its getters read the state last
// handed over, its methods and the Volume setter send commands.

#include <sdbus-c++/sdbus-c++.h>
#include <memory>

#include "core/playback/media.hpp"
#include "core/util/channel.hpp"

namespace orvane::mpris {

class PlayerObject {
public:
    PlayerObject(sdbus::IConnection& bus, Sender<audio::media::Command> commands);

    // Takes a new state and announces the properties that changed.
    void show(const audio::media::State& next);

private:
    void register_root();
    void register_player();
    std::map<std::string, sdbus::Variant> metadata() const;

    Sender<audio::media::Command> commands_;
    audio::media::State state_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace orvane::mpris
