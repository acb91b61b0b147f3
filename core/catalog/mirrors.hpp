#pragma once
// Which directory server a request goes to, as pure decisions: the list of
// candidate base URLs and, after an attempt, whether to move on to the next.
// The directory runs several servers behind one round-robin name and asks
// clients to pick one, move on when it fails and stay with one that works.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::catalog {

// A request tries at most this many servers.
inline constexpr size_t kMaxServerAttempts = 3;

// The base URLs of a comma-separated list (ORVANE_DIRECTORY_URL): each
// trimmed, trailing slashes removed, empty entries and repeats dropped, in
// the list's order.
std::vector<std::string> split_base_urls(std::string_view list);

// "https://" + each server name, repeats dropped, in the given order.
std::vector<std::string> server_bases(const std::vector<std::string>& host_names);

// The candidates one request tries, as indices: the current server first,
// then the ones after it (wrapping), each once, at most kMaxServerAttempts.
std::vector<size_t> attempt_order(size_t candidates, size_t current);

// How one attempt ended.
enum class Verdict {
    Done,     // an answer the caller can use
    TryNext,  // this server failed: connect error, time-out, 5xx, bad reply
    GiveUp,   // the request itself is wrong (4xx): another server says the same
};

// `reached`: an HTTP answer arrived; `decoded`: its body was usable.
Verdict judge_attempt(bool reached, long status, bool decoded);

}  // namespace orvane::catalog
