#pragma once
// Name lookups that a stop request ends at once. The system resolver
// (getaddrinfo) blocks its thread for as long as a DNS server keeps it
// waiting, and no thread may be left behind at exit; c-ares instead runs on
// the calling thread, waiting on its sockets and on a stop request at once,
// so a lookup stops the moment it is asked to and leaves nothing running.

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "core/util/limits.hpp"
#include "core/util/result.hpp"

namespace orvane::net {

// Names a DNS server ("127.0.0.1:5353") that lookups ask instead of the
// system's, skipping /etc/hosts: lets tests point lookups at a server that
// never answers.
inline constexpr const char* kTestDnsServerEnv = "ORVANE_TEST_DNS_SERVER";

struct LookupOptions {
    // A stop request (from any thread) ends the lookup at once with the
    // error "stopped".
    std::stop_token stop;
    std::chrono::milliseconds time_limit = limits::kLookupTime;
};

// The addresses `host` resolves to (IPv4 and IPv6), each turned into its
// name by reverse lookup; an address without a name is left out. An error
// when `host` does not resolve.
Result<std::vector<std::string>> names_behind(const std::string& host,
                                              const LookupOptions& options);

}  // namespace orvane::net
