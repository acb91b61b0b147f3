#pragma once
// Converts interleaved float audio from a source's rate and channel count to
// the device's: linear interpolation between neighbouring input frames, then
// a fixed channel mapping. The fractional read position carries over from one
// chunk to the next so consecutive chunks join on one timeline.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/util/limits.hpp"
#include "core/util/result.hpp"

namespace orvane::audio {

// Whether a stream's format is one to decode: a rate within
// limits::kMinSampleRate..kMaxSampleRate and 1 to limits::kMaxChannels
// channels. The error names the value: "unsupported sample rate: 1 Hz
// (8000 to 384000 Hz play)".
Result<void> check_stream_format(int64_t sample_rate, int64_t channels);

class Resampler {
public:
    // A rate or channel count of 0 is taken as 1. Whatever the rates, one
    // input frame gives at most kMaxStep output frames (and at least
    // 1/kMaxStep): the rates a stream may have set that bound, and a chunk's
    // output stays in proportion to its input even for rates outside them.
    static constexpr double kMaxStep = double(limits::kMaxSampleRate) / limits::kMinSampleRate;

    Resampler(uint32_t in_rate, uint16_t in_channels, uint32_t out_rate, uint16_t out_channels);

    // Converts one chunk; samples after the last whole input frame are
    // dropped. With equal rates and channel counts the chunk is copied as is.
    std::vector<float> process(std::span<const float> input);

    uint32_t in_rate() const { return in_rate_; }
    uint32_t out_rate() const { return out_rate_; }
    size_t in_channels() const { return in_channels_; }
    size_t out_channels() const { return out_channels_; }
    // Read position in input frames, relative to the next chunk's first frame.
    double position() const { return position_; }

private:
    // Appends one interpolated frame, mapped to out_channels_.
    void map_frame(const float* a, const float* b, float t, std::vector<float>& out);

    uint32_t in_rate_;
    uint32_t out_rate_;
    size_t in_channels_;
    size_t out_channels_;
    double position_ = 0.0;
    std::vector<float> frame_;  // scratch: one interpolated input frame
};

}  // namespace orvane::audio
