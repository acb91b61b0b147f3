#pragma once
// The engine handle the rest of the program holds to play sound: play,
// stop, volume, the cross-fade switch, the statuses and the spectrum
// samples. `spawn` opens the sound device and starts the engine's threads
// (the controller's, and the output's); destroying the handle stops every
// decoder and joins every thread before it returns.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/audio/leveling.hpp"
#include "core/playback/command.hpp"
#include "core/playback/timeshift.hpp"
#include "core/stream/reconnect.hpp"
#include "core/util/result.hpp"

namespace orvane::audio {

// Samples per slot ring: two seconds of 48000 Hz stereo.
constexpr size_t kSlotRingSamples = 192000;
// Samples in the spectrum ring: half a second of 48000 Hz stereo.
constexpr size_t kSpectrumRingSamples = 48000;

// The time-shift buffer of the station heard, and where kept songs go.
struct TimeshiftOptions {
    // How much of the station is kept to pause and seek in: 0 minutes
    // keeps only what has not been heard yet (read ahead), in memory.
    unsigned minutes = 30;
    uint64_t max_bytes = 256ull << 20;
    // Where the buffer's file is made (unlinked at once); empty: the
    // buffer is kept in memory, within the bounds above.
    std::filesystem::path cache_dir;
    // Where kept songs are written; empty: keeping a song fails with a
    // notice.
    std::filesystem::path recordings_dir;
};

struct EngineOptions {
    // Start even when no sound device can be opened: the engine keeps
    // trying, and a Play meanwhile reports the device's failure as an
    // Error. Otherwise `spawn` fails with it.
    bool wait_for_device = false;
    // Test hook: asked on the output thread before each device write; a
    // negative errno fails the write as if the device had returned it.
    std::function<int()> device_fault;
    // How a slot connects again after its stream drops (tests shorten it).
    ReconnectPolicy reconnect;
    // Station leveling at start (set_leveling changes it): off unless the
    // owner asks, so the engine alone plays every sample as decoded.
    Leveling leveling{LoudnessMode::Off, kDefaultLoudnessTarget};
    // Takes each reading of a playing station's loudness, on its decode
    // thread: it must be quick and never block (such as sending to a
    // channel). May be empty.
    std::function<void(LoudnessReading)> on_loudness;
    // Off (0 minutes, no folders) unless the owner asks.
    TimeshiftOptions timeshift{.minutes = 0};
};

// What a driver of playback asks of the engine (the interface's effect
// runner holds the engine as this).
class PlaybackControl {
public:
    virtual ~PlaybackControl() = default;
    // Plays the station, cross-fading from what plays now.
    virtual void play(Play station) = 0;
    void play(const std::string& url) { play(Play{url, {}, std::nullopt}); }
    // Fades everything out, then reports Idle.
    virtual void stop() = 0;
    // Applies `level` (clamped to 0.0..1.0) as the master volume, then
    // sends the SetVolume notice.
    virtual void set_volume(float level) = 0;
    // Whether a new station fades in over 450 ms (on) or at once.
    virtual void set_crossfade(bool on) = 0;
    // Whether stations are leveled and to which loudness; heard at once.
    virtual void set_leveling(Leveling leveling) = 0;
    // Time-shift of the station heard (see Pause, Seek, KeepSong and
    // SetRecording in core/playback/command.hpp).
    virtual void pause(bool on) = 0;
    virtual void seek(Seek to) = 0;
    virtual void keep_song(KeepSong song) = 0;
    virtual void set_recording(SetRecording rec) = 0;
};

class AudioEngine final : public PlaybackControl {
public:
    // Opens the default sound device and starts the engine. Error "no output
    // device", "output device busy", "permission denied on the output
    // device", or ALSA's text when the device cannot be configured (unless
    // told to wait for the device); or the system's refusal of a thread.
    static Result<AudioEngine> spawn(EngineOptions options = {});

    AudioEngine(AudioEngine&&) noexcept;
    AudioEngine& operator=(AudioEngine&&) noexcept;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;
    ~AudioEngine() override;

    using PlaybackControl::play;
    void play(Play station) override;
    void stop() override;
    void set_volume(float level) override;
    void set_crossfade(bool on) override;
    void set_leveling(Leveling leveling) override;
    void pause(bool on) override;
    void seek(Seek to) override;
    void keep_song(KeepSong song) override;
    void set_recording(SetRecording rec) override;
    // Master volume 0.0..1.0 (0.7 at start).
    float volume() const;
    bool crossfade() const;

    // The oldest status not taken yet, without waiting.
    std::optional<Status> next_status();
    // The time-shift buffer of the station heard, as it stands now (any
    // thread; a copy).
    TimeshiftView timeshift() const;
    // The oldest notice not taken yet, without waiting; `wake_on_status`
    // runs after each one too.
    std::optional<EngineNotice> next_notice();

    // Runs `wake` after every status sent from now on, on the sending
    // thread: it must be quick and never block (such as poking a Wake).
    void wake_on_status(std::function<void()> wake);

    // Moves up to out.size() spectrum samples, oldest first, into `out`;
    // returns the count. Interleaved at the device's channel count and
    // rate, before any gain. One thread at a time.
    size_t take_spectrum(std::span<float> out);

    // The device's format, which every spectrum sample is in.
    uint32_t device_rate() const;
    uint16_t device_channels() const;

private:
    struct Inner;
    explicit AudioEngine(std::unique_ptr<Inner> inner);
    std::unique_ptr<Inner> inner_;
};

}  // namespace orvane::audio
