#pragma once
// A short linear rise from silence over interleaved samples, applied as they
// are produced: a stream that resumes after a drop starts without a click.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::audio {

class FadeIn {
public:
    // No fade until `start` is called.
    FadeIn() = default;

    // The next `frames` frames rise from 0 towards full level.
    void start(size_t frames);
    // Scales the leading frames of `samples` (interleaved, `channels` per
    // frame) that still fall inside the fade.
    void apply(std::span<float> samples, uint16_t channels);
    bool active() const { return done_ < length_; }

private:
    size_t length_ = 0;  // frames of the current fade
    size_t done_ = 0;    // frames already scaled
};

}  // namespace orvane::audio
