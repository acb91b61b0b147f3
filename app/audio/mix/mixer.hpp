#pragma once
// The mixer: the two slots' rings, each with its gain ramp, and the master
// volume into one device buffer. It runs on the output thread and is that
// thread's only work besides the device: it takes no lock and allocates
// nothing. The controller reaches it only through a lock-free queue of
// small commands (a gain ramp, emptying a slot's ring), taken at the start
// of each buffer, so both slots of a cross-fade start moving in the same
// frame and the ramps are computed here, frame by frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/audio/mix/atomic_float.hpp"
#include "app/audio/mix/ring.hpp"
#include "core/audio/crossfade.hpp"

namespace orvane::audio::output {

// out[i] = volume * (gain0 * a[i] + gain1 * b[i]), where a and b are the next
// samples of each slot's ring. A slot whose gain is 0 or below is not read at
// all (its samples stay for later); a ring holding fewer samples than the
// buffer contributes silence for the rest.
void mix_output(ring::Consumer& slot0, ring::Consumer& slot1, std::span<float> out, float volume,
                float gain0, float gain1);

// What the controller asks of the mixer.
struct MixCommand {
    enum class Kind : uint8_t {
        // The slot's gain moves from where it is to `to` over `ms`.
        Ramp,
        // The slot's ring drops what was written before `position` (a
        // Producer::position()), once the slot is silent.
        Discard,
    };
    Kind kind = Kind::Ramp;
    uint8_t slot = 0;
    float to = 0.0f;
    float ms = 0.0f;
    size_t position = 0;
};
using CommandQueue = ring::BasicProducer<MixCommand>;

class Mixer {
public:
    // Commands the queue holds before the sender must wake the output
    // thread (see CommandQueue's free_space).
    static constexpr size_t kQueueSize = 256;

    Mixer(std::array<ring::Consumer, 2> slots, SharedFloat volume);

    // The device's rate and channel count; before the output thread starts.
    void set_format(uint32_t rate, uint16_t channels);

    // The sending end of the command queue, for the controller's thread
    // (once).
    CommandQueue take_commands() { return std::move(commands_tx_); }

    // Output thread: fills `out` (interleaved at the channel count); true
    // when anything could be heard (a slot's gain above zero).
    bool mix(std::span<float> out);

    // The slot's gain as of the last buffer (any thread; for watching).
    float gain(int slot) const { return shown_[static_cast<size_t>(slot)].load(); }

private:
    // Samples mixed per step: buffers of any length are mixed in steps so
    // the scratch space is fixed.
    static constexpr size_t kStep = 4096;

    struct Slot {
        ring::Consumer ring;
        GainRamp ramp;
        bool discard_due = false;
        size_t discard_at = 0;
    };

    void apply_commands();
    // Drops the slot's old samples when asked and it is silent (or about to
    // rise from silence).
    static void apply_discard(Slot& s);
    void mix_step(std::span<float> out);

    std::array<Slot, 2> slots_;
    uint32_t rate_ = 48000;
    uint16_t channels_ = 2;
    SharedFloat volume_;
    CommandQueue commands_tx_;  // until taken by the controller
    ring::BasicConsumer<MixCommand> commands_;
    std::array<float, kStep> scratch_{};  // output thread only
    std::array<FloatCell, 2> shown_;
};

}  // namespace orvane::audio::output
