/*
 * Scales samples by a rising gain whose position carries over between calls, so one fade can span
 * several blocks.
 */
#include "core/audio/fade.hpp"

#include <algorithm>

namespace orvane::audio {

void FadeIn::start(size_t frames) {
    length_ = frames;
    done_ = 0;
}

void FadeIn::apply(std::span<float> samples, uint16_t channels) {
    if (!active() || channels == 0) return;
    const size_t frames = std::min(samples.size() / channels, length_ - done_);
    for (size_t f = 0; f < frames; ++f) {
        // Over 4 frames: 0, 0.25, 0.5, 0.75; the next frame is left unscaled.
        const float gain = static_cast<float>(done_ + f) / static_cast<float>(length_);
        for (size_t c = 0; c < channels; ++c) samples[f * channels + c] *= gain;
    }
    done_ += frames;
}

}  // namespace orvane::audio
