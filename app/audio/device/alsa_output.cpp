#include "app/audio/device/alsa_output.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace orvane::audio::output {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kWantRate = 48000;
constexpr unsigned kWantChannels = 2;
// Periods of ~40 ms: the thread wakes 25 times a second (20 ms periods
// doubled the wake-ups for no audible gain). The buffer stays at ~80 ms:
// a new station is heard only after what the device holds, so a longer
// buffer delays every first sound by as much (160 ms cost 110 ms).
constexpr unsigned kPeriodUs = 40000;
constexpr unsigned kBufferUs = 80000;
// A wait on the device ends after this at the latest, so a stop request
// reaches a thread waiting on a device that has stalled.
constexpr int kWaitMs = 50;
constexpr auto kFirstRetry = 500ms;  // after a device failure
constexpr auto kLongestRetry = 5000ms;
// Inaudible sound written before the device is stopped: long enough that a
// Stop followed soon by a Play keeps the device running, and that what the
// device held is played out before it stops.
constexpr auto kRestAfter = 2s;
// A write that took longer than this waited for the device: the device
// keeps time itself.
constexpr auto kBlockedWrite = 2ms;
// Of the silence queued before awaited sound, this much is left to play.
constexpr std::chrono::milliseconds kKeptBeforeSound{5};
// Clock pacing that fell this far behind starts over.
constexpr auto kCatchUp = 200ms;

// ALSA prints its own diagnostics to stderr, which would tear the full-screen
// interface; errors reach us as return codes anyway.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

Error alsa_error(const char* what, int err) {
    return Error(std::string(what) + ": " + snd_strerror(err));
}

// The texts a user can act on, for a device that cannot be opened.
std::string open_failure(int err) {
    if (err == -EBUSY) return "output device busy";
    if (err == -EACCES || err == -EPERM) return "permission denied on the output device";
    return "no output device";
}

struct Params {
    unsigned rate = kWantRate;
    unsigned channels = kWantChannels;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
};

// Configures the device near 48000 Hz stereo, or exactly at `fixed`'s rate
// and channels (a device opened again must match what the slots produce).
Result<Params> configure(snd_pcm_t* pcm, const Params* fixed) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    Params p;
    if (fixed) p = *fixed;
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err < 0) return alsa_error("no playback configuration", err);
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return alsa_error("interleaved access not supported", err);
    if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE)) < 0)
        return alsa_error("32-bit float samples not supported", err);
    err = fixed ? snd_pcm_hw_params_set_channels(pcm, hw, p.channels)
                : snd_pcm_hw_params_set_channels_near(pcm, hw, &p.channels);
    if (err < 0) return alsa_error("channel count not supported", err);
    err = fixed ? snd_pcm_hw_params_set_rate(pcm, hw, p.rate, 0)
                : snd_pcm_hw_params_set_rate_near(pcm, hw, &p.rate, nullptr);
    if (err < 0) return alsa_error("sample rate not supported", err);
    unsigned period_us = kPeriodUs;
    if ((err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr)) < 0)
        return alsa_error("period size not supported", err);
    unsigned buffer_us = kBufferUs;
    if ((err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr)) < 0)
        return alsa_error("buffer size not supported", err);
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) {
        if (err == -EBUSY || err == -EACCES || err == -EPERM) return Error(open_failure(err));
        return alsa_error("cannot configure device", err);
    }
    if ((err = snd_pcm_hw_params_get_period_size(hw, &p.period, nullptr)) < 0)
        return alsa_error("no period size", err);
    if ((err = snd_pcm_hw_params_get_buffer_size(hw, &p.buffer)) < 0)
        return alsa_error("no buffer size", err);
    if (p.period == 0 || p.channels == 0 || p.rate == 0)
        return Error("device offers no usable configuration");
    return p;
}

struct Opened {
    PcmHandle pcm;
    Params params;
};

// Opens the default device without waiting (a device held by another
// program fails at once instead of blocking), then writes block.
Result<Opened> open_device(const Params* fixed) {
    snd_pcm_t* raw = nullptr;
    int err = snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0 || raw == nullptr) return Error(open_failure(err));
    PcmHandle pcm(raw);
    auto params = configure(pcm.get(), fixed);
    if (!params) return params.error();
    if ((err = snd_pcm_nonblock(pcm.get(), 0)) < 0)
        return alsa_error("cannot block on the device", err);
    return Opened{std::move(pcm), *params};
}

}  // namespace

void DeviceLink::ring(bool at_once) {
    if (at_once) at_once_ = true;
    {
        std::lock_guard lock(mu_);
        rung_ = true;
    }
    cv_.notify_all();
}

std::optional<std::string> DeviceLink::error() const {
    std::lock_guard lock(mu_);
    return error_;
}

void DeviceLink::watch(std::function<void(const std::optional<std::string>&)> watcher) {
    watcher_ = std::move(watcher);
}

void DeviceLink::set_error(std::optional<std::string> error) {
    bool changed;
    {
        std::lock_guard lock(mu_);
        changed = error_.has_value() != error.has_value();
        error_ = error;
    }
    if (changed && watcher_) watcher_(error);
}

bool DeviceLink::wait(const std::stop_token& stop, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, stop, until, [&] { return rung_; });
    const bool rung = rung_;
    rung_ = false;
    return rung;
}

Result<std::unique_ptr<OutputStream>> OutputStream::open(DataCallback data, ErrorCallback error,
                                                         Options options) {
    snd_lib_error_set_handler(&silent_alsa_errors);
    std::unique_ptr<OutputStream> s(
        new OutputStream(std::move(data), std::move(error), std::move(options)));
    auto opened = open_device(nullptr);
    if (opened) {
        s->pcm_ = std::move(opened->pcm);
        s->rate_ = opened->params.rate;
        s->channels_ = static_cast<uint16_t>(opened->params.channels);
        s->period_ = opened->params.period;
        s->buffer_frames_ = opened->params.buffer;
        return s;
    }
    if (!s->options_.wait_for_device) return opened.error();
    // Runs in the format asked for, and opens the device in it later.
    s->rate_ = kWantRate;
    s->channels_ = kWantChannels;
    s->period_ = kWantRate * kPeriodUs / 1000000;
    s->lose_device(opened.error().message);
    return s;
}

OutputStream::OutputStream(DataCallback data, ErrorCallback error, Options options)
    : data_(std::move(data)), error_(std::move(error)), options_(std::move(options)) {}

OutputStream::~OutputStream() {
    thread_.request_stop();
    (void)thread_.join();
    if (pcm_) snd_pcm_drop(pcm_.get());
}

Result<void> OutputStream::start() {
    ORVANE_TRY_ASSIGN(thread_,
                      Thread::start("ov-output", [this](std::stop_token stop) { run(stop); }));
    return {};
}

void OutputStream::run(std::stop_token stop) {
    stop_ = std::move(stop);
    std::vector<float> buf;
    paced_from_ = Clock::now();
    while (!stop_.stop_requested()) {
        buf.resize(period_ * channels_);
        if (pcm_) {
            if (!play_period(buf)) lose_device(last_report_);
        } else {
            play_without_device(buf);
        }
    }
}

bool OutputStream::play_period(std::vector<float>& buf) {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
    if (avail < 0 || static_cast<size_t>(avail) < period_) {
        int err = avail < 0 ? static_cast<int>(avail) : snd_pcm_wait(pcm_.get(), kWaitMs);
        if (err < 0 && (err = snd_pcm_recover(pcm_.get(), err, 1)) < 0) {
            report(snd_strerror(err));
            return false;
        }
        // The device made the thread wait: it keeps time itself.
        paced_from_ = Clock::now();
        paced_frames_ = 0;
        return true;
    }
    // A device that never makes the thread wait (ALSA's null device) would
    // be fed as fast as the processor goes: keep to real time instead.
    pace(period_, buffer_frames_);
    std::fill(buf.begin(), buf.end(), 0.0f);
    const bool audible = data_(buf);
    // Sound the listener waits for (a resume, a seek) goes before the
    // silence still queued (a pause, the end of a seek's fade-out); a new
    // station's does not, since that silence is part of how far playback
    // trails what the server has sent.
    if (audible && link_->take_at_once() && quiet_tail_ > 0) take_back_silence();
    const auto before = Clock::now();
    if (!write_period(buf)) return false;
    // An inaudible period is all silence: the mixer read nothing into it.
    const size_t quiet = audible ? silent_frames_at_end(buf) : period_;
    quiet_tail_ = quiet == period_ ? quiet_tail_ + quiet : quiet;
    paced_frames_ += period_;
    if (Clock::now() - before > kBlockedWrite) {
        paced_from_ = Clock::now();
        paced_frames_ = 0;
    }
    rest_if_silent(audible);
    return true;
}

void OutputStream::play_without_device(std::vector<float>& buf) {
    if (Clock::now() >= next_open_ && reopen()) return;
    std::fill(buf.begin(), buf.end(), 0.0f);
    const bool audible = data_(buf);
    if (audible) {
        silent_frames_ = 0;
    } else if ((silent_frames_ += period_) >= rest_frames()) {
        // Nothing to hear and no device: sleep until sound comes or the
        // next try is due.
        if (link_->wait(stop_, next_open_)) silent_frames_ = 0;
        paced_from_ = Clock::now();
        paced_frames_ = 0;
        return;
    }
    // Mixed at real time and thrown away, so the decoders keep their pace
    // and the rings never fill up while the device is away.
    pace(period_, 0);
    paced_frames_ += period_;
}

bool OutputStream::write_period(std::span<float> buf) {
    size_t done = 0;
    while (done < period_ && !stop_.stop_requested()) {
        snd_pcm_sframes_t n = options_.fault ? options_.fault() : 0;
        if (n >= 0) n = snd_pcm_writei(pcm_.get(), buf.data() + done * channels_, period_ - done);
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm_.get(), kWaitMs);
            continue;
        }
        if (n < 0) {
            // Underrun (EPIPE), suspend (ESTRPIPE) or an interrupted call:
            // recover and go on with the rest of the period.
            int err = snd_pcm_recover(pcm_.get(), static_cast<int>(n), 1);
            if (err < 0) {
                report(snd_strerror(err));
                return false;
            }
            continue;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void OutputStream::take_back_silence() {
    const snd_pcm_sframes_t held = snd_pcm_rewindable(pcm_.get());
    // A little stays, so the device is not left empty while the period is
    // written.
    const auto keep = static_cast<snd_pcm_sframes_t>(rate_ / 1000 * kKeptBeforeSound.count());
    if (held <= keep) return;
    const auto frames = std::min(static_cast<snd_pcm_uframes_t>(held - keep),
                                 static_cast<snd_pcm_uframes_t>(quiet_tail_));
    const snd_pcm_sframes_t taken = snd_pcm_rewind(pcm_.get(), frames);
    if (taken > 0) quiet_tail_ -= std::min(quiet_tail_, static_cast<size_t>(taken));
}

size_t OutputStream::silent_frames_at_end(std::span<const float> buf) const {
    size_t i = buf.size();
    while (i > 0 && buf[i - 1] == 0.0f) --i;
    // Whole frames only.
    return (buf.size() - i) / channels_;
}

size_t OutputStream::rest_frames() const {
    return static_cast<size_t>(rate_) * static_cast<size_t>(kRestAfter.count());
}

void OutputStream::rest_if_silent(bool audible) {
    if (audible) {
        silent_frames_ = 0;
        return;
    }
    silent_frames_ += period_;
    if (silent_frames_ < rest_frames()) return;
    // Stopping the device saves its wake-ups; the controller rings when a
    // slot fades in.
    snd_pcm_drop(pcm_.get());
    quiet_tail_ = 0;
    link_->wait(stop_, Clock::time_point::max());
    silent_frames_ = 0;
    snd_pcm_prepare(pcm_.get());
    paced_from_ = Clock::now();
    paced_frames_ = 0;
}

bool OutputStream::reopen() {
    Params want;
    want.rate = rate_;
    want.channels = channels_;
    auto opened = open_device(&want);
    if (!opened) {
        report(opened.error().message);
        link_->set_error(opened.error().message);
        next_open_ = Clock::now() + retry_wait_;
        retry_wait_ = std::min<std::chrono::milliseconds>(retry_wait_ * 2, kLongestRetry);
        return false;
    }
    pcm_ = std::move(opened->pcm);
    quiet_tail_ = 0;
    period_ = opened->params.period;
    buffer_frames_ = opened->params.buffer;
    link_->set_error(std::nullopt);
    last_report_.clear();
    retry_wait_ = kFirstRetry;
    paced_from_ = Clock::now();
    paced_frames_ = 0;
    return true;
}

void OutputStream::lose_device(const std::string& why) {
    report(why);
    link_->set_error(why);
    if (pcm_) snd_pcm_drop(pcm_.get());
    pcm_.reset();
    retry_wait_ = kFirstRetry;
    next_open_ = Clock::now() + retry_wait_;
    retry_wait_ *= 2;
    paced_from_ = Clock::now();
    paced_frames_ = 0;
}

void OutputStream::report(const std::string& text) {
    if (text == last_report_) return;
    last_report_ = text;
    if (error_) error_(text);
}

void OutputStream::pace(size_t frames, size_t allowance) {
    if (Clock::now() - paced_from_ > std::chrono::microseconds(static_cast<int64_t>(
                                         1e6 * double(paced_frames_) / double(rate_))) +
                                         kCatchUp) {
        // Far behind (the thread was held up): start a new stretch rather
        // than rush to catch up.
        paced_from_ = Clock::now();
        paced_frames_ = 0;
    }
    const auto due = paced_from_ + std::chrono::microseconds(static_cast<int64_t>(
                                       1e6 * double(paced_frames_ + frames) / double(rate_)));
    const auto ahead =
        std::chrono::microseconds(static_cast<int64_t>(1e6 * double(allowance) / double(rate_)));
    if (due - ahead > Clock::now()) std::this_thread::sleep_until(due - ahead);
}

}  // namespace orvane::audio::output
