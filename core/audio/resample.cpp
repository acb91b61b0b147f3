/*
 * Checks stream formats and converts chunks of audio to another rate and channel count. process
 * moves position_ through a chunk in steps of input frames per output frame, and map_frame blends
 * the two neighbouring frames and maps the channels. What position_ overshoots is kept for the
 * next chunk, so chunks must arrive in stream order.
 */
#include "core/audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvane::audio {

Result<void> check_stream_format(int64_t sample_rate, int64_t channels) {
    if (sample_rate < limits::kMinSampleRate || sample_rate > limits::kMaxSampleRate)
        return Error("unsupported sample rate: " + std::to_string(sample_rate) + " Hz (" +
                     std::to_string(limits::kMinSampleRate) + " to " +
                     std::to_string(limits::kMaxSampleRate) + " Hz play)");
    if (channels < 1 || channels > limits::kMaxChannels)
        return Error("unsupported channel count: " + std::to_string(channels) + " (1 to " +
                     std::to_string(limits::kMaxChannels) + " play)");
    return {};
}

Resampler::Resampler(uint32_t in_rate, uint16_t in_channels, uint32_t out_rate,
                     uint16_t out_channels)
    : in_rate_(std::max<uint32_t>(in_rate, 1)),
      out_rate_(std::max<uint32_t>(out_rate, 1)),
      in_channels_(std::max<size_t>(in_channels, 1)),
      out_channels_(std::max<size_t>(out_channels, 1)),
      frame_(in_channels_) {}

std::vector<float> Resampler::process(std::span<const float> input) {
    if (in_rate_ == out_rate_ && in_channels_ == out_channels_)
        return std::vector<float>(input.begin(), input.end());

    const size_t frames = input.size() / in_channels_;
    std::vector<float> out;
    if (frames == 0) return out;

    const double step = std::clamp(static_cast<double>(in_rate_) / static_cast<double>(out_rate_),
                                   1.0 / kMaxStep, kMaxStep);
    const double end = static_cast<double>(frames);
    // position_ can lie beyond a very short chunk, but it stays below step, so the quotient is
    // above -1 and the cast gives 0.
    out.reserve((static_cast<size_t>((end - position_) / step) + 2) * out_channels_);
    while (position_ < end) {
        const size_t i = static_cast<size_t>(std::floor(position_));
        const float* a = input.data() + std::min(i, frames - 1) * in_channels_;
        // The next chunk's first frame is not known yet, so after the last frame b equals a and
        // the value is held.
        const float* b = input.data() + std::min(i + 1, frames - 1) * in_channels_;
        map_frame(a, b, static_cast<float>(position_ - static_cast<double>(i)), out);
        position_ += step;
    }
    // With 3 frames and a step of 2, output is taken at 0 and 2; position_ reaches 4, so the next
    // chunk starts at its frame 1.
    position_ -= end;
    return out;
}

void Resampler::map_frame(const float* a, const float* b, float t, std::vector<float>& out) {
    float* f = frame_.data();
    for (size_t c = 0; c < in_channels_; ++c) f[c] = a[c] + (b[c] - a[c]) * t;

    if (in_channels_ == out_channels_) {
        out.insert(out.end(), f, f + in_channels_);
    } else if (in_channels_ == 1) {
        out.insert(out.end(), out_channels_, f[0]);
    } else if (out_channels_ == 1) {
        float sum = 0.0f;
        for (size_t c = 0; c < in_channels_; ++c) sum += f[c];
        out.push_back(sum / static_cast<float>(in_channels_));
    } else {
        // Inputs repeat in turn or the surplus is dropped: 2 to 4 channels gives 0 1 0 1, and 6 to
        // 2 keeps the first two.
        for (size_t k = 0; k < out_channels_; ++k) out.push_back(f[k % in_channels_]);
    }
}

}  // namespace orvane::audio
