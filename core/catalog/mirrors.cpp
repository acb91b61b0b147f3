/*
 * Builds a duplicate-free list of server base URLs, picks which of them a request tries, and
 * classifies each attempt. Nothing here does I/O or keeps state: the caller holds the current
 * index and acts on the verdict.
 */
#include "core/catalog/mirrors.hpp"

#include <algorithm>

#include "core/net/url.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog {

namespace {

void add_once(std::vector<std::string>& out, std::string value) {
    if (value.empty()) return;
    if (std::find(out.begin(), out.end(), value) != out.end()) return;
    out.push_back(std::move(value));
}

}  // namespace

std::vector<std::string> split_base_urls(std::string_view list) {
    std::vector<std::string> out;
    size_t start = 0;
    // Runs once more when start equals the size, to take the entry after the last comma; the step
    // past the end then stops it.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        std::string url(text::trim(list.substr(start, comma - start)));
        while (!url.empty() && url.back() == '/') url.pop_back();
        add_once(out, std::move(url));
        start = comma + 1;
    }
    return out;
}

std::vector<std::string> server_bases(const std::vector<std::string>& host_names) {
    std::vector<std::string> out;
    for (const std::string& name : host_names)
        if (net::is_host_name(name)) add_once(out, "https://" + name);
    return out;
}

std::vector<size_t> attempt_order(size_t candidates, size_t current) {
    std::vector<size_t> out;
    if (candidates == 0) return out;
    // An index beyond the list, as after it has shrunk, falls back to the first server.
    size_t first = current < candidates ? current : 0;
    // With 5 candidates and current 4 the order is 4, 0, 1.
    for (size_t i = 0; i < candidates && out.size() < kMaxServerAttempts; ++i)
        out.push_back((first + i) % candidates);
    return out;
}

Verdict judge_attempt(bool reached, long status, bool decoded) {
    // Server errors must be tested before the 400 check, which would also match them and end the
    // request.
    if (!reached || status >= 500) return Verdict::TryNext;
    if (status >= 400) return Verdict::GiveUp;
    return decoded ? Verdict::Done : Verdict::TryNext;
}

}  // namespace orvane::catalog
