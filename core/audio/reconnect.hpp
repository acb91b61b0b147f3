#pragma once
// When a playing stream drops, its slot connects again: at once, then after
// waits that start at a quarter second and double up to ten seconds, until
// two minutes have gone by since the drop. The schedule is a pure function
// of the attempt number and the time spent, so it is tested without clocks.

#include <chrono>
#include <optional>

namespace orvane::audio {

struct ReconnectPolicy {
    using ms = std::chrono::milliseconds;
    ms first_wait{250};     // between the first and the second attempt
    ms longest_wait{10000}; // the doubling stops here
    ms give_up_after{120000};  // from the drop; 0 means no attempt at all
    // Nothing received for this long while playing counts as a drop.
    ms stall_after{5000};
    bool operator==(const ReconnectPolicy&) const = default;
};

// The wait before attempt `attempt` (1 for the first after a drop): none for
// the first, then first_wait doubling at each attempt up to longest_wait.
std::chrono::milliseconds reconnect_wait(unsigned attempt, const ReconnectPolicy& policy);

// The wait before attempt `attempt` when `since_drop` has passed since the
// drop, or nothing when that attempt would start after give_up_after.
std::optional<std::chrono::milliseconds> next_attempt(unsigned attempt,
                                                      std::chrono::milliseconds since_drop,
                                                      const ReconnectPolicy& policy);

}  // namespace orvane::audio
