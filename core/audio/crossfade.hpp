#pragma once
// The fade curve between two slots: linear in both directions (equal gain).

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

}  // namespace orvane::audio
