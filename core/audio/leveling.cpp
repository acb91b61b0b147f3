/*
 * Brings a loudness target into the permitted range: -5 becomes -10, and NaN becomes -18.
 */
#include "core/audio/leveling.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::audio {

float clamp_loudness_target(float lufs) {
    // std::clamp would return a NaN unchanged.
    if (std::isnan(lufs)) return kDefaultLoudnessTarget;
    return std::clamp(lufs, kMinLoudnessTarget, kMaxLoudnessTarget);
}

}  // namespace orvane::audio
