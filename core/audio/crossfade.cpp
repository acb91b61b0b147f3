#include "core/audio/crossfade.hpp"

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
