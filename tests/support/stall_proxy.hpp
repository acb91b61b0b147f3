#pragma once
// A TCP proxy on 127.0.0.1 that passes a listener's connections on to a
// local server through a shaped link: at most `bytes_per_second` towards
// the listener, and outages at set times during which nothing passes in
// either direction (the server's bytes wait in its socket, a request or a
// new connection's first bytes wait too), as a mobile link that drops out
// now and then. Every connection is closed and every thread joined when
// the object goes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

struct Outage {
    std::chrono::milliseconds at;  // from the first connection
    std::chrono::milliseconds length;
};

struct LinkShape {
    size_t bytes_per_second = 48000;
    std::vector<Outage> outages;  // in time order
};

// The link the read-ahead tests and benchmarks play through, for a stream
// of `stream_bytes_per_second`: three times its rate, short drop-outs
// (0.8 s) every 4 s, one of 2.5 s, one of 4 s, then one of 6 s (longer
// than a player's usual 5 s stall limit), then short ones again. Its
// pattern ends after kStallingLinkSpan.
LinkShape stalling_radio_link(size_t stream_bytes_per_second);
inline constexpr std::chrono::milliseconds kStallingLinkSpan{50000};

class StallingProxy {
public:
    // Listens at once; throws std::runtime_error when it cannot.
    StallingProxy(int upstream_port, LinkShape shape);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:PORT/path
    std::string url(const std::string& path) const;
    // Connections accepted so far.
    size_t connections() const { return accepted_.load(); }
    // Bytes passed to listeners so far.
    size_t delivered() const { return delivered_.load(); }

private:
    using Clock = std::chrono::steady_clock;
    void accept_loop();
    void pump(int client);
    // The end of the outage under way at `t`, or nothing.
    bool in_outage(Clock::time_point t, Clock::time_point& until) const;
    Clock::time_point next_outage(Clock::time_point t) const;
    // Waits up to `until` for the stop signal; false when it came.
    bool wait_until(Clock::time_point until) const;

    const int upstream_port_;
    const LinkShape shape_;
    int listen_fd_ = -1;
    int stop_fd_ = -1;  // an eventfd, readable once the proxy stops
    int port_ = 0;
    std::atomic<size_t> accepted_{0};
    std::atomic<size_t> delivered_{0};
    // Set by the accepting thread before the first pump starts.
    Clock::time_point origin_{};
    std::mutex mu_;             // guards sockets_ and pumps_
    std::vector<int> sockets_;  // every open socket, to shut down at the end
    std::vector<std::thread> pumps_;
    std::thread acceptor_;  // last: it uses everything above
};

}  // namespace orvane::testing
