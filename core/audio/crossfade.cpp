/*
 * Computes linear fade gains from elapsed time, and steps one slot's gain along the same curve
 * with frames in place of milliseconds.
 */
#include "core/audio/crossfade.hpp"

#include <algorithm>

namespace orvane::audio {

CrossfadeGains crossfade_mix(float elapsed_ms, float duration_ms) {
    if (!(duration_ms > 0.0f)) return {0.0f, 1.0f, true};
    float t = elapsed_ms / duration_ms;
    if (!(t >= 0.0f)) t = 0.0f;  // before the start (or not a number)
    const bool done = elapsed_ms >= duration_ms;
    if (t > 1.0f) return {0.0f, 1.0f, done};
    return {1.0f - t, t, done};
}

}  // namespace orvane::audio

namespace orvane::audio {

void GainRamp::start(float to, size_t frames) {
    from_ = gain_;
    to_ = to;
    length_ = frames;
    done_ = 0;
    // With zero frames moving() is false at once, so next() would never bring the gain to the
    // target.
    if (frames == 0) gain_ = to;
}

size_t GainRamp::audible_frames(size_t frames) const {
    if (to_ > 0.0f) return frames;
    if (!(gain_ > 0.0f)) return 0;
    // Falling to silence: heard until the ramp's end.
    return moving() ? std::min(frames, length_ - done_) : 0;
}

float GainRamp::next() {
    // Returns the gain before advancing: from 0 to 1 over 4 frames, calls give 0, 0.25, 0.5, 0.75,
    // then 1.
    const float g = gain_;
    if (moving()) {
        ++done_;
        const float t =
            crossfade_mix(static_cast<float>(done_), static_cast<float>(length_)).incoming;
        // The last step assigns the target itself, since from_ + (to_ - from_) can round slightly
        // off it.
        gain_ = done_ >= length_ ? to_ : from_ + (to_ - from_) * t;
    }
    return g;
}

}  // namespace orvane::audio
