#include "core/audio/reconnect.hpp"

#include <algorithm>

namespace orvane::audio {

std::chrono::milliseconds reconnect_wait(unsigned attempt, const ReconnectPolicy& policy) {
    if (attempt <= 1) return std::chrono::milliseconds(0);
    std::chrono::milliseconds wait = policy.first_wait;
    // Doubling stops at the cap, so the loop runs a few dozen times at most
    // however large `attempt` is.
    for (unsigned i = 2; i < attempt && wait > std::chrono::milliseconds(0) && wait < policy.longest_wait; ++i)
        wait *= 2;
    return std::min(wait, policy.longest_wait);
}

std::optional<std::chrono::milliseconds> next_attempt(unsigned attempt,
                                                      std::chrono::milliseconds since_drop,
                                                      const ReconnectPolicy& policy) {
    if (policy.give_up_after <= std::chrono::milliseconds(0)) return std::nullopt;
    std::chrono::milliseconds wait = reconnect_wait(attempt, policy);
    if (since_drop + wait > policy.give_up_after) return std::nullopt;
    return wait;
}

}  // namespace orvane::audio
