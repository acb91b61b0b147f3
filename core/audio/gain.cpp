/*
 * Clamps a level to 0..1, testing NaN first because it fails both comparisons.
 */
#include "core/audio/gain.hpp"

#include <cmath>

namespace orvane::audio {

float clamp_volume(float level) {
    if (std::isnan(level)) return 0.0f;
    if (level < 0.0f) return 0.0f;
    if (level > 1.0f) return 1.0f;
    return level;
}

}  // namespace orvane::audio
