#pragma once
// What a desktop media control is shown of the model: computed once a frame
// by the main loop and handed to the bus only when it changed.

#include "app/tui/model.hpp"
#include "core/playback/media.hpp"

namespace orvane::tui {

// Playback from the engine status, the station last started as the track
// (with the stream title split into artist and song) and the volume.
audio::media::State media_state(const model::Model& m);

}  // namespace orvane::tui
