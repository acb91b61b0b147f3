/*
 * Assembles the playback engine and relays its owner's calls to the threads that do the work. Two
 * sample rings lead from the control thread to a mixer, which the output thread calls for each
 * period; a third ring brings samples back to the owner. Requests such as play, pause and seek
 * queue in one inbox, while volume, crossfade and leveling sit in shared cells that can be changed
 * without a command. Statuses and notices return through channels the owner polls.
 */
#include "app/audio/engine.hpp"

#include "app/audio/control_thread.hpp"
#include "app/audio/device/alsa_output.hpp"
#include "app/audio/mix/atomic_float.hpp"
#include "app/audio/mix/mixer.hpp"
#include "app/audio/mix/ring.hpp"
#include "app/audio/mix/status_out.hpp"
#include "app/log/logger.hpp"
#include "core/audio/gain.hpp"
#include "core/util/channel.hpp"

namespace orvane::audio {
namespace {

// Called on the output thread, but also on spawn's caller when the first open fails and the stream
// goes on without a device.
void log_output_error(const std::string& text) { logger::log("output stream error: " + text); }

timeshift::StoreOptions store_options(const TimeshiftOptions& t) {
    timeshift::StoreOptions s;
    // Zero or negative minutes leave the folder empty, while the size limit and recordings folder
    // still pass through.
    s.folder = t.minutes > 0 ? t.cache_dir : std::filesystem::path();
    s.max_bytes = t.max_bytes;
    // Widened before multiplying: 36 minutes is 2,160,000,000 microseconds, already beyond a
    // 32-bit int.
    s.keep_us = static_cast<int64_t>(t.minutes) * 60'000'000;
    s.recordings = t.recordings_dir;
    return s;
}

}  // namespace

struct AudioEngine::Inner {
    // The controller's thread goes first, stopping the decoders while the
    // device still plays; then the output thread and the device.
    ~Inner() {
        // Also runs when spawn returns early, with control not yet started or output still null.
        control.stop();
        output.reset();
    }

    Sender<control::Event> inbox;  // commands go in as events
    Receiver<Status> status;
    Receiver<EngineNotice> notices;
    std::shared_ptr<control::HeardBuffer> heard = std::make_shared<control::HeardBuffer>();
    SharedFloat volume = make_float_cell(clamp_volume(0.7f));
    SharedFlag crossfade = make_flag(true);
    SharedLeveling leveling;
    ring::Consumer spectrum;  // the owner's thread only
    std::unique_ptr<output::OutputStream> output;
    control::ControlThread control;
    uint32_t rate = 0;
    uint16_t channels = 0;
};

AudioEngine::AudioEngine(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
// Defaulted here, where Inner is complete, because unique_ptr must be able to delete it. A
// moved-from engine holds null and may only be destroyed or assigned to.
AudioEngine::AudioEngine(AudioEngine&&) noexcept = default;
AudioEngine& AudioEngine::operator=(AudioEngine&&) noexcept = default;
AudioEngine::~AudioEngine() = default;

Result<AudioEngine> AudioEngine::spawn(EngineOptions options) {
    auto in = std::make_unique<Inner>();
    in->leveling = std::make_shared<LevelingCell>(options.leveling);
    auto inbox = make_channel<control::Event>();
    auto statuses = make_channel<Status>();
    auto notices = make_channel<EngineNotice>();
    auto r0 = ring::make_ring(kSlotRingSamples);
    auto r1 = ring::make_ring(kSlotRingSamples);
    auto spectrum = ring::make_ring(kSpectrumRingSamples);
    // Shared because the data callback keeps it alive after spawn returns.
    auto mixer = std::make_shared<output::Mixer>(
        std::array<ring::Consumer, 2>{std::move(r0.consumer), std::move(r1.consumer)}, in->volume);

    // Opening starts no thread, so mix cannot run before set_format below.
    ORVANE_TRY_ASSIGN(in->output, output::OutputStream::open(
                                      [mixer](std::span<float> buf) { return mixer->mix(buf); },
                                      &log_output_error,
                                      {.wait_for_device = options.wait_for_device,
                                       .fault = std::move(options.device_fault)}));
    // Valid even without a device: the stream then reports 48000 Hz and 2 channels. A later reopen
    // demands the same format, so these copies stay true.
    in->rate = in->output->sample_rate();
    in->channels = in->output->channels();
    mixer->set_format(in->rate, in->channels);

    in->inbox = inbox.tx;
    in->status = std::move(statuses.rx);
    in->notices = std::move(notices.rx);
    in->spectrum = std::move(spectrum.consumer);
    control::ControlParts parts{{std::move(r0.producer), std::move(r1.producer)},
                                std::move(spectrum.producer),
                                mixer->take_commands(),
                                in->output->link(),
                                in->rate,
                                in->channels,
                                StatusOut(std::move(statuses.tx)),
                                in->crossfade,
                                options.reconnect,
                                in->leveling,
                                std::move(options.on_loudness),
                                store_options(options.timeshift),
                                std::move(notices.tx),
                                in->heard};
    ORVANE_TRY_ASSIGN(in->control,
                      control::ControlThread::start(std::move(parts), std::move(inbox)));
    // Last, because the output thread reads the link's watcher without a lock, so it must be set
    // by now. A failure here destroys Inner, which stops control first.
    ORVANE_TRY(in->output->start());
    return AudioEngine(std::move(in));
}

void AudioEngine::play(Play station) { inner_->inbox.send(Command(std::move(station))); }

void AudioEngine::stop() { inner_->inbox.send(Command(Stop{})); }

void AudioEngine::set_volume(float level) {
    const float v = clamp_volume(level);
    // Stored as well as sent, so volume() returns the clamped level at once, before the command is
    // handled.
    inner_->volume->store(v);
    inner_->inbox.send(Command(SetVolume{v}));
}

// Changes the cell alone and sends no command, so nothing is woken by it.
void AudioEngine::set_crossfade(bool on) { inner_->crossfade->store(on); }

void AudioEngine::set_leveling(Leveling leveling) { inner_->leveling->store(leveling); }

void AudioEngine::pause(bool on) { inner_->inbox.send(Command(Pause{on})); }

void AudioEngine::seek(Seek to) { inner_->inbox.send(Command(to)); }

void AudioEngine::keep_song(KeepSong song) { inner_->inbox.send(Command(std::move(song))); }

void AudioEngine::set_recording(SetRecording rec) { inner_->inbox.send(Command(std::move(rec))); }

TimeshiftView AudioEngine::timeshift() const { return inner_->heard->view(); }

std::optional<EngineNotice> AudioEngine::next_notice() { return inner_->notices.try_recv(); }

float AudioEngine::volume() const { return inner_->volume->load(); }

bool AudioEngine::crossfade() const { return inner_->crossfade->load(); }

std::optional<Status> AudioEngine::next_status() { return inner_->status.try_recv(); }

void AudioEngine::wake_on_status(std::function<void()> wake) {
    // Copied first and moved second; the other way round would leave the notices an empty
    // callback. One wake serves both channels, so the owner should poll both.
    inner_->notices.set_wake(wake);
    inner_->status.set_wake(std::move(wake));
}

size_t AudioEngine::take_spectrum(std::span<float> out) { return inner_->spectrum.read(out); }

uint32_t AudioEngine::device_rate() const { return inner_->rate; }

uint16_t AudioEngine::device_channels() const { return inner_->channels; }

}  // namespace orvane::audio
