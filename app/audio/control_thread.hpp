#pragma once
// The controller's thread ("ov-control"): waits for the next event (a
// command, a decoder's report, the device's change) or for the time the
// controller asked to be woken at, steps the controller (controller.hpp)
// and carries out its actions: starting and stopping decode threads,
// lending them their slot's ring, and queueing ramps and ring discards for
// the mixer. It owns the decode threads and the writing ends of both slot
// rings; when asked to stop it stops every decoder and returns.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/audio/device/alsa_output.hpp"
#include "app/audio/mix/atomic_float.hpp"
#include "app/audio/mix/controller.hpp"
#include "app/audio/mix/mixer.hpp"
#include "app/audio/mix/ring.hpp"
#include "app/audio/mix/status_out.hpp"
#include "app/audio/slot/decode_slot.hpp"
#include "core/stream/reconnect.hpp"
#include "core/util/channel.hpp"
#include "core/util/thread.hpp"

namespace orvane::audio::control {

// The buffer of the station heard, for the engine's owner to look at from
// any thread.
class HeardBuffer {
public:
    void set(timeshift::SharedStore store) {
        std::lock_guard lock(mu_);
        store_ = std::move(store);
    }
    // Forgets `store` if it is the one heard.
    void forget(const timeshift::SharedStore& store) {
        std::lock_guard lock(mu_);
        if (store_ == store) store_.reset();
    }
    TimeshiftView view() const {
        timeshift::SharedStore s;
        {
            std::lock_guard lock(mu_);
            s = store_;
        }
        return s ? s->view() : TimeshiftView{};
    }

private:
    mutable std::mutex mu_;
    timeshift::SharedStore store_;  // guarded by mu_
};

struct ControlParts {
    std::array<ring::Producer, 2> slots;  // the writing ends of the slot rings
    ring::Producer spectrum;              // shared by the decode threads
    output::CommandQueue mixer;           // to the mixer on the output thread
    // Rung when a slot fades in, and told of the device's changes; may be
    // null (no device to wake).
    std::shared_ptr<output::DeviceLink> device;
    uint32_t device_rate = 48000;
    uint16_t device_channels = 2;
    StatusOut status;
    SharedFlag crossfade;  // read at each step
    ReconnectPolicy reconnect;
    SharedLeveling leveling;         // handed to every decode thread
    slot::LoudnessSink on_loudness;  // likewise; may be empty
    // Each station's buffer (its url filled in per station), where the
    // buffers' notices go, and where the buffer of the station heard is
    // shown to the engine's owner.
    timeshift::StoreOptions store;
    Sender<EngineNotice> notices;
    std::shared_ptr<HeardBuffer> heard;
};

class ControlThread {
public:
    // Starts the thread serving `inbox`; `events` is a sending end of the
    // same channel, for the decoders' reports. An error when the system
    // refuses the thread. The device's changes reach the controller as
    // events from now on (set before the output thread starts).
    static Result<ControlThread> start(ControlParts parts, Channel<Event> inbox);

    // Stops every decoder and joins the thread.
    void stop();

private:
    Thread thread_;
};

}  // namespace orvane::audio::control
