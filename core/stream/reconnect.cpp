/*
 * Derives each delay from the time since the drop, so no previous wait is stored.
 */
#include "core/stream/reconnect.hpp"

#include <algorithm>

namespace orvane::audio {

std::optional<std::chrono::milliseconds> next_attempt(unsigned attempt,
                                                      std::chrono::milliseconds since_drop,
                                                      const ReconnectPolicy& policy) {
    if (policy.give_up_after <= std::chrono::milliseconds(0)) return std::nullopt;
    using std::chrono::milliseconds;
    milliseconds wait(0);
    if (attempt > 1) {
        const milliseconds past_quick = std::max(since_drop - policy.quick_for, milliseconds(0));
        // The inner min keeps clamp's bounds ordered, which it requires; by default, 3000 ms gives
        // 1000.
        wait = std::clamp(past_quick, std::min(policy.first_wait, policy.longest_wait),
                          policy.longest_wait);
    }
    // The last wait isn't shortened: by default, 115 s plus 10 s ends the retries.
    if (since_drop + wait > policy.give_up_after) return std::nullopt;
    return wait;
}

}  // namespace orvane::audio
