#pragma once
// What a desktop media control is shown of the model: computed once a frame
// by the main loop and handed to the bus only when it changed.

#include "app/tui/model.hpp"
#include "core/playback/media.hpp"

namespace orvane::tui {

// Playback from the engine status (paused from the time-shift buffer), the
// station last started as the track (with the stream title split into
// artist and song), the volume, and pause, seek and the position while the
// buffer holds data.
audio::media::State media_state(const model::Model& m);

}  // namespace orvane::tui
