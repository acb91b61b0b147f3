#include "core/audio/limiter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace orvane::audio {

namespace {

double sinc(double x) {
    if (x == 0.0) return 1.0;
    double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

}  // namespace

TruePeakLimiter::TruePeakLimiter(uint16_t channels, uint32_t rate)
    : channels_(std::max<uint16_t>(channels, 1)),
      lookahead_(std::max<size_t>(kTaps, static_cast<size_t>(kLookaheadSeconds * rate))),
      ceiling_(static_cast<float>(std::pow(10.0, kDetectCeilingDb / 20.0))),
      release_(static_cast<float>(
          std::pow(10.0, kReleaseDbPerSecond / 20.0 / std::max<uint32_t>(rate, 1)))) {
    // Lanczos (a = 4) at the half-way point between the 4th and 5th tap,
    // scaled to pass a constant unchanged.
    double sum = 0.0;
    double abs_sum = 0.0;
    double raw[kTaps];
    for (size_t k = 0; k < kTaps; ++k) {
        double d = static_cast<double>(k) - 3.5;
        raw[k] = sinc(d) * sinc(d / 4.0);
        sum += raw[k];
    }
    for (size_t k = 0; k < kTaps; ++k) {
        taps_[k] = static_cast<float>(raw[k] / sum);
        abs_sum += std::abs(raw[k] / sum);
    }
    quiet_ = static_cast<float>(ceiling_ / abs_sum);
    frames_ = latency() + 1;
    ring_.assign(2 * frames_ * channels_, 0.0f);
    mins_.resize(lookahead_ + 1);
    box_.assign(lookahead_, 1.0f);
    box_sum_ = static_cast<double>(lookahead_);
}

bool TruePeakLimiter::idle() const {
    return held_ == 1.0f && box_sum_ == static_cast<double>(lookahead_) &&
           (mins_size_ == 0 || mins_[mins_head_].gain == 1.0f);
}

float TruePeakLimiter::detect(size_t pos) {
    const size_t c_count = channels_;
    const float* window = &ring_[(pos + frames_ - (kTaps - 1)) * c_count];
    float mid_peak = 0.0f;
    float sample_peak = 0.0f;
    for (size_t c = 0; c < c_count; ++c) {
        float mid = 0.0f;
        for (size_t k = 0; k < kTaps; ++k) mid += taps_[k] * window[k * c_count + c];
        mid_peak = std::max(mid_peak, std::abs(mid));
        sample_peak = std::max(sample_peak, std::abs(window[(kTaps / 2 - 1) * c_count + c]));
    }
    float peak = std::max({sample_peak, mid_peak, prev_mid_});
    prev_mid_ = mid_peak;
    return peak > ceiling_ ? ceiling_ / peak : 1.0f;
}

float TruePeakLimiter::smooth(float wanted) {
    const size_t cap = mins_.size();
    // The minimum of the wanted gains over the last `lookahead_` frames.
    while (mins_size_ > 0 && mins_[(mins_head_ + mins_size_ - 1) % cap].gain >= wanted)
        --mins_size_;
    mins_[(mins_head_ + mins_size_) % cap] = {t_, wanted};
    ++mins_size_;
    while (mins_[mins_head_].t + lookahead_ <= t_) {
        mins_head_ = (mins_head_ + 1) % cap;
        --mins_size_;
    }
    held_ = std::min(mins_[mins_head_].gain, std::min(1.0f, held_ * release_));
    // Averaged over the look-ahead: every frame of the average was held at
    // most as high as the gain the frame leaving the delay asks for, so the
    // average never is higher either, and the gain moves without a step.
    box_sum_ += static_cast<double>(held_) - static_cast<double>(box_[box_pos_]);
    box_[box_pos_] = held_;
    if (++box_pos_ == box_.size()) {
        box_pos_ = 0;
        box_sum_ = std::accumulate(box_.begin(), box_.end(), 0.0);  // no drift
    }
    return std::min(1.0f, static_cast<float>(box_sum_ / static_cast<double>(box_.size())));
}

void TruePeakLimiter::process(std::span<float> interleaved) {
    const size_t c_count = channels_;
    const size_t frames = interleaved.size() / c_count;
    float block_peak = 0.0f;
    for (size_t i = 0; i < frames * c_count; ++i)
        block_peak = std::max(block_peak, std::abs(interleaved[i]));
    // Nothing near the ceiling now or in the delay: only the delay applies.
    const bool quiet = block_peak <= quiet_ && t_ >= last_loud_ + kTaps && idle();
    float gain = 1.0f;
    for (size_t f = 0; f < frames; ++f) {
        float* frame = &interleaved[f * c_count];
        float* newest = &ring_[pos_ * c_count];
        float frame_peak = 0.0f;
        for (size_t c = 0; c < c_count; ++c) {
            newest[c] = newest[frames_ * c_count + c] = frame[c];
            frame_peak = std::max(frame_peak, std::abs(frame[c]));
        }
        if (!quiet) {
            gain = smooth(detect(pos_));
            if (frame_peak > quiet_) last_loud_ = t_ + 1;
        }
        const float* oldest = &ring_[(pos_ + 1) * c_count];
        for (size_t c = 0; c < c_count; ++c) frame[c] = oldest[c] * gain;
        pos_ = (pos_ + 1) % frames_;
        ++t_;
    }
    if (quiet) prev_mid_ = 0.0f;
    if (frames > 0) last_gain_ = gain;
}

}  // namespace orvane::audio
