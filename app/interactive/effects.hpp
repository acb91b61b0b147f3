#pragma once
// The effect runner: carries out what `update` asked for, in list order, by
// telling the audio engine (play, stop, volume, cross-fade), sending the
// worker requests and writing to the terminal (the clipboard). Sends to a
// closed channel are ignored.

#include <functional>
#include <string>

#include "app/audio/engine.hpp"
#include "app/tui/message.hpp"
#include "app/tui/worker.hpp"
#include "core/util/channel.hpp"

namespace orvane::tui {

// Puts text on the terminal's clipboard; empty: the effect is dropped.
using Clipboard = std::function<void(const std::string&)>;

void run_effects(message::Effects effects, audio::PlaybackControl& engine,
                 const Sender<worker::WorkerReq>& requests, const Clipboard& clipboard = {});

// Clamps `level` and gives it to the engine as its volume.
void apply_volume(float level, audio::PlaybackControl& engine);

}  // namespace orvane::tui
