#pragma once
// The sound output: the "default" ALSA playback device, 32-bit float
// interleaved, at a rate near 48000 Hz and near 2 channels, with short
// periods so volume and fade changes are heard promptly. A thread of its own
// asks the data callback for each period and writes it to the device.

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "core/util/result.hpp"

namespace orvane::audio::output {

// Fills one device buffer of interleaved samples. Runs on the output thread.
using DataCallback = std::function<void(std::span<float>)>;
// Receives the ALSA error text when the device fails beyond recovery.
using ErrorCallback = std::function<void(const std::string&)>;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

class OutputStream {
public:
    // Opens and configures the default device. Error "no output device" when
    // it cannot be opened, else ALSA's text for a configuration failure.
    static Result<std::unique_ptr<OutputStream>> open(DataCallback data, ErrorCallback error);

    // Stops the output thread, then drops and closes the device.
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Starts the output thread. Error with the system's text when the thread
    // cannot be started.
    Result<void> start();

    uint32_t sample_rate() const { return rate_; }
    uint16_t channels() const { return channels_; }
    // Frames per period: the size of each callback buffer.
    size_t period_frames() const { return period_; }

private:
    OutputStream(PcmHandle pcm, uint32_t rate, uint16_t channels, size_t period,
                 DataCallback data, ErrorCallback error);
    void run();
    // Writes one period; false when the device failed beyond recovery.
    bool write_period(std::span<float> buf);

    PcmHandle pcm_;  // used by the output thread once started, else by the owner
    uint32_t rate_;
    uint16_t channels_;
    size_t period_;
    DataCallback data_;
    ErrorCallback error_;
    std::atomic<bool> stop_{false};  // set by the owner, read by the output thread
    std::thread thread_;             // owned by the owner
};

}  // namespace orvane::audio::output
