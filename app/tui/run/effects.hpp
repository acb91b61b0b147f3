#pragma once
// The effect runner: carries out what `update` asked for, in list order, by
// talking to the audio engine (commands and shared cells) and to the worker
// (requests), and writing to the terminal (the clipboard). Sends to a closed
// channel are ignored.

#include <functional>
#include <string>

#include "app/audio/cell.hpp"
#include "app/audio/engine.hpp"
#include "app/tui/message.hpp"
#include "app/tui/worker.hpp"
#include "core/audio/command.hpp"
#include "core/util/channel.hpp"

namespace orvane::tui {

// The parts of the engine handle the runner uses.
struct EngineLink {
    const Sender<audio::Command>& commands;
    audio::FloatCell& volume;
    std::atomic<bool>& crossfade;

    static EngineLink of(audio::AudioEngine& engine) {
        return EngineLink{engine.commands, *engine.volume, *engine.crossfade};
    }
};

// Puts text on the terminal's clipboard; empty: the effect is dropped.
using Clipboard = std::function<void(const std::string&)>;

void run_effects(message::Effects effects, const EngineLink& engine,
                 const Sender<worker::WorkerReq>& requests, const Clipboard& clipboard = {});

inline void run_effects(message::Effects effects, audio::AudioEngine& engine,
                        const Sender<worker::WorkerReq>& requests,
                        const Clipboard& clipboard = {}) {
    run_effects(std::move(effects), EngineLink::of(engine), requests, clipboard);
}

// Clamps `level`, stores it in the volume cell and tells the engine.
void apply_volume(float level, const EngineLink& engine);

}  // namespace orvane::tui
