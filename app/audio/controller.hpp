#pragma once
// The slot controller: takes the engine's commands, starts a decoder for each
// Play in the slot that is not heard, waits until it produces audio, then
// cross-fades the slots' gains and stops the old decoder. Runs on its own
// thread and owns both decode threads.

#include <array>
#include <optional>

#include "app/audio/cell.hpp"
#include "app/audio/output_stream.hpp"
#include "app/audio/ring.hpp"
#include "app/audio/slot.hpp"
#include "core/audio/command.hpp"
#include "core/util/channel.hpp"

namespace orvane::audio::slot {

// Length of a cross-fade while the crossfade switch is on.
constexpr float kCrossfadeMs = 450.0f;

class Controller {
public:
    // `device`, when given, is asked for the sound device's state before a
    // Play and rung when a slot fades in. `reconnect` is how each slot's
    // decoder connects again after a drop.
    Controller(SharedFlag crossfade, uint32_t device_rate, uint16_t device_channels, SlotIo slot0,
               SlotIo slot1, ring::Producer spectrum,
               std::shared_ptr<output::DeviceLink> device = nullptr,
               ReconnectPolicy reconnect = {});

    // Serves commands until `shutdown` is seen or every sender is gone; then
    // stops both decoders and returns. Sleeps on the command channel, waking
    // every 10 ms only while a station starts.
    void run(Receiver<Command> commands, StatusOut status, const SharedFlag& shutdown);

private:
    struct Running {
        int slot = 0;
        DecodeHandle handle;
    };

    void handle(Command& cmd, const StatusOut& status);
    void play(std::string url, const StatusOut& status);
    void stop_all();
    // Silences the running decoder's slot and stops it.
    void silence(std::optional<Running>& running);
    // Marks a pending decoder ready, or drops an active one that has ended.
    // True when a fade should start now.
    bool check_pending();
    void fade_in_pending();

    SharedFlag crossfade_;  // read once at the start of each fade
    uint32_t device_rate_;
    uint16_t device_channels_;
    std::array<SlotIo, 2> io_;
    ring::SharedProducer spectrum_;
    std::optional<Running> active_;   // the decoder heard (or last heard)
    std::optional<Running> pending_;  // started by the latest Play, not faded in yet
    std::shared_ptr<output::DeviceLink> device_;
    ReconnectPolicy reconnect_;
};

}  // namespace orvane::audio::slot
