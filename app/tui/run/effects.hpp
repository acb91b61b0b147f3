#pragma once
// The effect runner: carries out what `update` asked for, in list order, by
// telling the audio engine (play, stop, volume, cross-fade) and sending the
// worker requests. Sends to a closed channel are ignored.

#include "app/audio/engine.hpp"
#include "app/tui/message.hpp"
#include "app/tui/worker.hpp"
#include "core/util/channel.hpp"

namespace orvane::tui {

void run_effects(message::Effects effects, audio::PlaybackControl& engine,
                 const Sender<worker::WorkerReq>& requests);

// Clamps `level` and gives it to the engine as its volume.
void apply_volume(float level, audio::PlaybackControl& engine);

}  // namespace orvane::tui
