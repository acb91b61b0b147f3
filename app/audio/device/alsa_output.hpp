#pragma once
// The sound output: the "default" ALSA playback device, 32-bit float
// interleaved, at a rate near 48000 Hz and near 2 channels, with periods
// of about 40 ms so volume and fade changes are heard promptly. A thread of its own
// asks the data callback for each period and writes it to the device.
//
// The device may go away (a sound server restarts, a USB card is unplugged)
// or be missing from the start: the thread then keeps mixing at real time
// and throws the sound away, so the decoders never stall on full rings, and
// tries to open the device again, 0.5 s after the failure, then doubling the
// wait up to 5 s, for as long as the stream lives. With nothing audible for
// a while it stops the device and sleeps until woken.

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/util/result.hpp"
#include "core/util/thread.hpp"

namespace orvane::audio::output {

// Fills one device buffer of interleaved samples (it arrives zeroed); true
// when the buffer may be heard (a slot's gain is above zero). Runs on the
// output thread.
using DataCallback = std::function<bool(std::span<float>)>;
// Receives the text of each device failure once ("no output device", ALSA's
// text for a write that cannot be recovered, ...). Runs on the output thread.
using ErrorCallback = std::function<void(const std::string&)>;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// What the output thread shares with the rest of the engine: the device's
// last failure (empty while it plays) and a doorbell that wakes the thread
// when sound is coming after it stopped the device for lack of any.
class DeviceLink {
public:
    // Wakes the output thread if it sleeps for lack of sound. `at_once`:
    // the sound that comes is awaited, so the silence the device holds
    // ahead of it is taken back where the device allows.
    void ring(bool at_once = false);
    // The device's failure text, empty while the device is open.
    std::optional<std::string> error() const;
    // Told each time the device fails (with the failure's text) or opens
    // again (nothing), on the output thread. Set before the thread starts.
    void watch(std::function<void(const std::optional<std::string>&)> watcher);

    // Output thread side.
    void set_error(std::optional<std::string> error);
    // Waits until rung, `stop` is requested, or `until`; true when rung
    // (and clears the bell).
    bool wait(const std::stop_token& stop, std::chrono::steady_clock::time_point until);
    // True once after a ring `at_once`.
    bool take_at_once() { return at_once_.exchange(false); }

private:
    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    bool rung_ = false;                                               // guarded by mu_
    std::atomic<bool> at_once_{false};                                // any thread
    std::optional<std::string> error_;                                // guarded by mu_
    std::function<void(const std::optional<std::string>&)> watcher_;  // set before the thread
};

struct Options {
    // Start without a device when the first open fails (and keep trying);
    // otherwise `open` returns that failure.
    bool wait_for_device = false;
    // Test hook: asked before each write; a negative errno fails the write
    // with that code as if the device had returned it.
    std::function<int()> fault;
};

class OutputStream {
public:
    // Opens and configures the default device. Errors: "no output device",
    // "output device busy", "permission denied on the output device", or
    // ALSA's text for a configuration failure (unless `wait_for_device`).
    static Result<std::unique_ptr<OutputStream>> open(DataCallback data, ErrorCallback error,
                                                      Options options = {});

    // Stops the output thread, then drops and closes the device.
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Starts the output thread ("ov-output"). An error when the system
    // refuses the thread.
    Result<void> start();

    uint32_t sample_rate() const { return rate_; }
    uint16_t channels() const { return channels_; }
    // Frames per period: the size of each callback buffer.
    size_t period_frames() const { return period_; }
    const std::shared_ptr<DeviceLink>& link() const { return link_; }

private:
    using Clock = std::chrono::steady_clock;

    OutputStream(DataCallback data, ErrorCallback error, Options options);
    void run(std::stop_token stop);
    // One period to the open device; false once the device has failed (it
    // is then closed).
    bool play_period(std::vector<float>& buf);
    // One period mixed and thrown away at real time while the device is
    // away; tries to open it when due.
    void play_without_device(std::vector<float>& buf);
    // Writes one period; false when the device failed beyond recovery.
    bool write_period(std::span<float> buf);
    // Opens the device in the stream's format; true on success.
    bool reopen();
    void lose_device(const std::string& why);
    void report(const std::string& text);
    // Sleeps so that writes run at most `allowance` frames ahead of the
    // clock since the last time the device made the thread wait.
    void pace(size_t frames, size_t allowance);
    // Stops the device after enough silence and sleeps until rung or told
    // to stop.
    void rest_if_silent(bool audible);
    // Takes back the silence the device holds and has not played, so the
    // period about to be written is heard next (ALSA's rewind; a device
    // that cannot rewind plays the silence first).
    void take_back_silence();
    // Frames of exact silence that end `buf`.
    size_t silent_frames_at_end(std::span<const float> buf) const;
    size_t rest_frames() const;

    PcmHandle pcm_;  // the output thread's once started; empty while away
    uint32_t rate_ = 0;
    uint16_t channels_ = 0;
    size_t period_ = 0;
    size_t buffer_frames_ = 0;  // of the open device
    DataCallback data_;
    ErrorCallback error_;
    Options options_;
    std::shared_ptr<DeviceLink> link_ = std::make_shared<DeviceLink>();
    // Output thread only:
    std::stop_token stop_;     // the thread's, set as it starts
    std::string last_report_;  // the last failure logged
    std::chrono::milliseconds retry_wait_{500};
    Clock::time_point next_open_{};   // when to try the device again
    Clock::time_point paced_from_{};  // clock pacing: start of the stretch
    size_t paced_frames_ = 0;         // frames written since paced_from_
    size_t silent_frames_ = 0;        // inaudible frames in a row
    size_t quiet_tail_ = 0;           // frames of exact silence ending what was written
    Thread thread_;                   // owned by the owner
};

}  // namespace orvane::audio::output
