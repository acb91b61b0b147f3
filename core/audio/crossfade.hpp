#pragma once
// The fade curve between two slots: linear in both directions (equal gain).

#include <cstddef>

namespace orvane::audio {

struct CrossfadeGains {
    float outgoing = 0.0f;
    float incoming = 1.0f;
    bool done = true;
    bool operator==(const CrossfadeGains&) const = default;
};

// Gains `elapsed_ms` into a fade of `duration_ms`. A duration of 0 or below
// switches at once; past the duration the incoming slot is at 1.0.
CrossfadeGains crossfade_mix(float elapsed_ms, float duration_ms);

// One slot's gain moving frame by frame along the fade curve: from wherever
// it is when a ramp starts to the ramp's target, over a length in frames.
// A new ramp starts from the gain reached so far, so a fade that is cut
// short or turned round never jumps.
class GainRamp {
public:
    // Moves from the current gain to `to` over `frames` frames (0: at once).
    void start(float to, size_t frames);
    // The gain of the next frame; advances one frame.
    float next();
    // The gain the next frame gets.
    float gain() const { return gain_; }
    // Whether the gain still moves.
    bool moving() const { return done_ < length_; }
    // Silent and staying so.
    bool silent() const { return !moving() && !(gain_ > 0.0f); }
    // How many of the next `frames` frames are heard, the rest being
    // silent: a fade to silence ends within them. A slot's reader takes
    // only these, so what a pause fades out over is all that leaves its
    // ring.
    size_t audible_frames(size_t frames) const;

private:
    float from_ = 0.0f;
    float to_ = 0.0f;
    float gain_ = 0.0f;
    size_t length_ = 0;
    size_t done_ = 0;
};

}  // namespace orvane::audio
