#pragma once
// The engine handle the rest of the program holds to play sound. `spawn`
// opens the sound device and starts the controller thread; destroying the
// handle stops playback and waits up to 3 s for the controller.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/audio/cell.hpp"
#include "app/audio/ring.hpp"
#include "core/audio/command.hpp"
#include "core/audio/reconnect.hpp"
#include "core/util/channel.hpp"
#include "core/util/result.hpp"

namespace orvane::audio {

// Samples per slot ring: two seconds of 48000 Hz stereo.
constexpr size_t kSlotRingSamples = 192000;
// Samples in the spectrum ring: half a second of 48000 Hz stereo.
constexpr size_t kSpectrumRingSamples = 48000;

struct Done {};

struct EngineOptions {
    // Start even when no sound device can be opened: the engine keeps
    // trying, and a Play meanwhile reports the device's failure as an
    // Error. Otherwise `spawn` fails with it.
    bool wait_for_device = false;
    // Test hook: asked before each device write; a negative errno fails
    // the write as if the device had returned it.
    std::function<int()> device_fault;
    // How a slot connects again after its stream drops (tests shorten it).
    ReconnectPolicy reconnect;
};

// The reading end of the spectrum ring behind its lock.
class SpectrumReader {
public:
    explicit SpectrumReader(ring::Consumer consumer) : consumer_(std::move(consumer)) {}

    // Moves up to out.size() samples, oldest first, into `out`; returns the
    // count. Interleaved at the device's channel count and rate.
    size_t take(std::span<float> out) {
        return consumer_.with([&](ring::Consumer& c) { return c.read(out); });
    }

private:
    ring::Locked<ring::Consumer> consumer_;
};

class AudioEngine {
public:
    // Opens the default sound device and starts the engine. Error "no output
    // device", "output device busy", "permission denied on the output
    // device", or ALSA's text when the device cannot be configured (unless
    // told to wait for the device).
    static Result<AudioEngine> spawn(EngineOptions options = {});

    AudioEngine(AudioEngine&&) noexcept = default;
    AudioEngine& operator=(AudioEngine&&) = delete;
    AudioEngine(const AudioEngine&) = delete;
    ~AudioEngine();

    // Asks the engine to play `url`, cross-fading from what plays now.
    void play(const std::string& url);

    // The device's format, which every spectrum sample is in.
    uint32_t device_rate() const { return device_rate_; }
    uint16_t device_channels() const { return device_channels_; }

    Sender<Command> commands;
    Receiver<Status> status;
    Receiver<Done> done;
    // Master volume 0.0..1.0, written by the owner, read by the output.
    SharedFloat volume;
    // Whether a new station fades in over 450 ms (on) or at once.
    SharedFlag crossfade;
    // Tells the controller thread to end.
    SharedFlag shutdown;
    std::unique_ptr<SpectrumReader> spectrum;

private:
    AudioEngine() = default;
    uint32_t device_rate_ = 0;
    uint16_t device_channels_ = 0;
};

}  // namespace orvane::audio
