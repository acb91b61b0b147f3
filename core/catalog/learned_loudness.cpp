/*
 * Checks loudness values and blends an old one with a new one by listening time.
 */
#include "core/catalog/learned_loudness.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::catalog {

bool LearnedLoudness::plausible() const {
    return std::isfinite(lufs) && lufs >= kQuietest && lufs <= kLoudest && seconds > 0 &&
           std::isfinite(seconds);
}

LearnedLoudness merge_learned(const std::optional<LearnedLoudness>& old,
                              const LearnedLoudness& fresh) {
    if (!old || !old->plausible()) return fresh;
    if (!fresh.plausible()) return *old;
    // With 7200 s at -20 and a fresh 1200 s at -16, the old side weighs 3600, giving -19 and a
    // stored 3600 s.
    double old_weight = std::min(old->seconds, LearnedLoudness::kMaxWeightSeconds);
    double total = old_weight + fresh.seconds;
    return {(old->lufs * old_weight + fresh.lufs * fresh.seconds) / total,
            std::min(old->seconds + fresh.seconds, LearnedLoudness::kMaxWeightSeconds)};
}

}  // namespace orvane::catalog
