#pragma once
// When a playing stream drops, its slot connects again: at once, then every
// quarter second while what the ring held may still be playing (a server
// back within that time is caught before the listener hears a gap), then
// after waits that double up to ten seconds, until two minutes have gone by
// since the drop. The schedule is a pure function of the attempt number and
// the time spent, so it is tested without clocks.

#include <chrono>
#include <optional>

namespace orvane::audio {

struct ReconnectPolicy {
    using ms = std::chrono::milliseconds;
    ms first_wait{250};        // between attempts while the quick ones last
    ms quick_for{2000};        // from the drop: about what the ring holds
    ms longest_wait{10000};    // the doubling stops here
    ms give_up_after{120000};  // from the drop; 0 means no attempt at all
    // Nothing received for this long while playing counts as a drop.
    ms stall_after{5000};
    bool operator==(const ReconnectPolicy&) const = default;
};

// The wait before attempt `attempt` (1 for the first after a drop) when
// `since_drop` has passed since the drop: none for the first, first_wait
// until quick_for has passed, then as long as the time since then (so the
// waits double) between first_wait and longest_wait. Nothing when that
// attempt would start after give_up_after.
std::optional<std::chrono::milliseconds> next_attempt(unsigned attempt,
                                                      std::chrono::milliseconds since_drop,
                                                      const ReconnectPolicy& policy);

}  // namespace orvane::audio
