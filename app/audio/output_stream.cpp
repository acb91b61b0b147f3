/*
 * Opens and configures the ALSA device, then runs a loop on a second thread that pulls a period of
 * samples from the data callback and writes it out. The negotiated rate, channel count and period
 * are fixed at construction, and the loop sizes its buffer from them. The destructor raises the
 * stop flag and joins the thread before it touches the device. The loop also ends by itself when
 * recovery fails, after handing the reason to the error callback.
 */
#include "app/audio/output_stream.hpp"

#include <cerrno>
#include <system_error>
#include <vector>

#include "app/audio/thread_setup.hpp"

namespace orvane::audio::output {
namespace {

constexpr unsigned kWantRate = 48000;
constexpr unsigned kWantChannels = 2;
constexpr unsigned kPeriodUs = 20000;  // at most ~20 ms per callback buffer
constexpr unsigned kBufferUs = 80000;  // at most ~100 ms queued in the device
constexpr int kWaitMs = 50;            // stop flag checked at least this often

// ALSA prints its own diagnostics to stderr, which would tear the full-screen
// interface; errors reach us as return codes anyway.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

Error alsa_error(const char* what, int err) {
    return Error(std::string(what) + ": " + snd_strerror(err));
}

struct Params {
    unsigned rate = kWantRate;
    unsigned channels = kWantChannels;
    snd_pcm_uframes_t period = 0;
};

Result<Params> configure(snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    Params p;
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err < 0) return alsa_error("no playback configuration", err);
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return alsa_error("interleaved access not supported", err);
    if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE)) < 0)
        return alsa_error("32-bit float samples not supported", err);
    // The near calls take the wanted value and overwrite it with the one chosen, so p may hold
    // something other than 2 channels or 48000 Hz afterwards.
    if ((err = snd_pcm_hw_params_set_channels_near(pcm, hw, &p.channels)) < 0)
        return alsa_error("channel count not supported", err);
    if ((err = snd_pcm_hw_params_set_rate_near(pcm, hw, &p.rate, nullptr)) < 0)
        return alsa_error("sample rate not supported", err);
    unsigned period_us = kPeriodUs;
    if ((err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr)) < 0)
        return alsa_error("period size not supported", err);
    unsigned buffer_us = kBufferUs;
    if ((err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr)) < 0)
        return alsa_error("buffer size not supported", err);
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return alsa_error("cannot configure device", err);
    // Later code counts in frames, so the period is read back once the configuration is fixed: 20
    // ms at 48000 Hz would be 960 frames.
    if ((err = snd_pcm_hw_params_get_period_size(hw, &p.period, nullptr)) < 0)
        return alsa_error("no period size", err);
    // A zero period would leave run() with an empty buffer and nothing to wait for.
    if (p.period == 0 || p.channels == 0 || p.rate == 0)
        return Error("device offers no usable configuration");
    return p;
}

}  // namespace

Result<std::unique_ptr<OutputStream>> OutputStream::open(DataCallback data, ErrorCallback error) {
    snd_lib_error_set_handler(&silent_alsa_errors);
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0 || raw == nullptr)
        return Error("no output device");
    PcmHandle pcm(raw);
    auto params = configure(pcm.get());
    if (!params) return params.error();
    return std::unique_ptr<OutputStream>(new OutputStream(
        std::move(pcm), params->rate, static_cast<uint16_t>(params->channels), params->period,
        std::move(data), std::move(error)));
}

OutputStream::OutputStream(PcmHandle pcm, uint32_t rate, uint16_t channels, size_t period,
                           DataCallback data, ErrorCallback error)
    : pcm_(std::move(pcm)),
      rate_(rate),
      channels_(channels),
      period_(period),
      data_(std::move(data)),
      error_(std::move(error)) {}

// Must not run on the output thread, for instance from a callback, since a thread cannot join
// itself.
OutputStream::~OutputStream() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    snd_pcm_drop(pcm_.get());
}

// Call at most once: assigning to a thread_ that is still joinable ends the program.
Result<void> OutputStream::start() {
    try {
        thread_ = std::thread([this] {
            name_this_thread("ov-output");
            run();
        });
    } catch (const std::system_error& e) {
        return Error(e.what());
    }
    return {};
}

void OutputStream::run() {
    std::vector<float> buf(period_ * channels_);
    while (!stop_.load()) {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
        // A negative count is an error, not a lack of room; it goes on to write_period(), which
        // does the recovering.
        if (avail >= 0 && static_cast<size_t>(avail) < period_) {
            snd_pcm_wait(pcm_.get(), kWaitMs);
            continue;
        }
        // A callback that fills only part of the buffer leaves silence there, not the previous
        // period.
        std::fill(buf.begin(), buf.end(), 0.0f);
        data_(buf);
        if (!write_period(buf)) return;
    }
}

bool OutputStream::write_period(std::span<float> buf) {
    size_t done = 0;
    // A stop in mid-period also returns true; run() then sees the flag itself.
    while (done < period_ && !stop_.load()) {
        // ALSA counts frames, the buffer samples: with 2 channels, 480 frames done means going on
        // at sample 960.
        snd_pcm_sframes_t n =
            snd_pcm_writei(pcm_.get(), buf.data() + done * channels_, period_ - done);
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm_.get(), kWaitMs);
            continue;
        }
        if (n < 0) {
            // Underrun (EPIPE), suspend (ESTRPIPE) or an interrupted call:
            // recover and go on with the rest of the period.
            int err = snd_pcm_recover(pcm_.get(), static_cast<int>(n), 1);
            if (err < 0) {
                error_(snd_strerror(err));
                return false;
            }
            continue;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace orvane::audio::output
