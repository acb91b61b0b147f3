#include "app/audio/engine.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/audio/controller.hpp"
#include "app/audio/output.hpp"
#include "app/audio/output_stream.hpp"
#include "app/audio/status_out.hpp"
#include "app/audio/thread_setup.hpp"
#include "app/log/logger.hpp"
#include "core/audio/gain.hpp"
#include "core/util/fatal.hpp"

namespace orvane::audio {
namespace {

using namespace std::chrono_literals;
constexpr auto kTeardownWait = 3s;

struct SlotShared {
    ring::SharedConsumer consumer;
    SharedFloat gain;
};

output::DataCallback mixer(SlotShared s0, SlotShared s1, SharedFloat volume) {
    return [s0, s1, volume](std::span<float> buf) {
        const float g0 = s0.gain->load();
        const float g1 = s1.gain->load();
        // Always slot 0's lock before slot 1's: the only place holding two.
        s0.consumer->with([&](ring::Consumer& c0) {
            s1.consumer->with([&](ring::Consumer& c1) {
                output::mix_output(c0, c1, buf, volume->load(), g0, g1);
            });
        });
        return g0 > 0.0f || g1 > 0.0f;
    };
}

void log_output_error(const std::string& text) { logger::log("output stream error: " + text); }

}  // namespace

Result<AudioEngine> AudioEngine::spawn(EngineOptions options) {
    AudioEngine e;
    auto cmd = make_channel<Command>();
    auto st = make_channel<Status>();
    auto dn = make_channel<Done>();
    e.volume = make_float_cell(clamp_volume(0.7f));
    e.crossfade = make_flag(true);
    auto r0 = ring::make_ring(kSlotRingSamples);
    auto r1 = ring::make_ring(kSlotRingSamples);
    auto spectrum_ring = ring::make_ring(kSpectrumRingSamples);
    SlotShared s0{std::make_shared<ring::Locked<ring::Consumer>>(std::move(r0.consumer)),
                  make_float_cell(0.0f)};
    SlotShared s1{std::make_shared<ring::Locked<ring::Consumer>>(std::move(r1.consumer)),
                  make_float_cell(0.0f)};

    auto out = output::OutputStream::open(
        mixer(s0, s1, e.volume), &log_output_error,
        {.wait_for_device = options.wait_for_device, .fault = std::move(options.device_fault)});
    if (!out) return out.error();
    // The device's coming and going reaches the interface as statuses, in
    // order with the streams' own.
    StatusOut status(st.tx);
    (*out)->link()->watch([status](const std::optional<std::string>& away) {
        if (away)
            status.device_lost(*away);
        else
            status.device_back();
    });
    if (auto started = (*out)->start(); !started) return started.error();
    e.device_rate_ = (*out)->sample_rate();
    e.device_channels_ = (*out)->channels();

    e.shutdown = make_flag(false);
    auto controller = std::make_unique<slot::Controller>(
        e.crossfade, e.device_rate_, e.device_channels_,
        slot::SlotIo(std::move(r0.producer), s0.consumer, s0.gain),
        slot::SlotIo(std::move(r1.producer), s1.consumer, s1.gain),
        std::move(spectrum_ring.producer), (*out)->link(), options.reconnect);
    try {
        std::thread([controller = std::move(controller), commands = std::move(cmd.rx), status,
                     shutdown = e.shutdown, done = std::move(dn.tx),
                     stream = std::move(*out)]() mutable {
            name_this_thread("ov-control");
            controller->run(std::move(commands), std::move(status), shutdown);
            // Close the device before reporting done, so that a finished
            // teardown leaves no sound behind.
            stream.reset();
            controller.reset();
            done.send(Done{});
        }).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
    e.commands = std::move(cmd.tx);
    e.status = std::move(st.rx);
    e.done = std::move(dn.rx);
    e.spectrum = std::make_unique<SpectrumReader>(std::move(spectrum_ring.consumer));
    return Result<AudioEngine>(std::move(e));
}

AudioEngine::~AudioEngine() {
    if (!shutdown) return;  // moved from
    shutdown->store(true);
    commands.send(Stop{});
    (void)done.recv_timeout(kTeardownWait);
}

void AudioEngine::play(const std::string& url) { commands.send(Play{url}); }

}  // namespace orvane::audio
