#pragma once
// What the cache remembers of a station's loudness between visits, and how a
// new measurement refines it.

#include <optional>

namespace orvane::catalog {

struct LearnedLoudness {
    double lufs = 0.0;     // gated loudness, LUFS
    double seconds = 0.0;  // of sound the value rests on
    // The old value's weight is capped at this, so that a station that
    // changed its sound is followed within a few visits.
    static constexpr double kMaxWeightSeconds = 3600.0;
    // Plausible loudness of anything audible; a stored value outside is
    // not used.
    static constexpr double kQuietest = -70.0;
    static constexpr double kLoudest = 10.0;

    bool plausible() const;
    bool operator==(const LearnedLoudness&) const = default;
};

// `old` merged with a new measurement, each weighted by the seconds it rests
// on. An implausible side is left out; both implausible: `fresh` unchanged.
LearnedLoudness merge_learned(const std::optional<LearnedLoudness>& old,
                              const LearnedLoudness& fresh);

}  // namespace orvane::catalog
