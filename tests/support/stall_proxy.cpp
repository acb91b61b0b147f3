/*
 * Relays bytes between accepted clients and a local upstream port, capping the flow towards the
 * client and pausing both directions during planned outages. An acceptor thread gives each client
 * its own pump thread, which opens the upstream connection and copies until either end closes or
 * the proxy stops. Outage times count from the first accepted client, so later connections share
 * one timetable, while the rate cap applies to each connection separately. Stopping rests on an
 * eventfd the threads poll and a locked list of open sockets.
 */
#include "tests/support/stall_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// Returns -1 when bind, listen or connect fails, with the descriptor already closed; a failed
// socket() throws instead.
int loopback_socket(int port, bool listen_on) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const auto* a = reinterpret_cast<sockaddr*>(&addr);
    const bool ok = listen_on ? ::bind(fd, a, sizeof addr) == 0 && ::listen(fd, 16) == 0
                              : ::connect(fd, a, sizeof addr) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE, which would by default end the process.
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A time-out for poll. The added 1 makes up for truncation, so 2.4 ms left gives 3 and callers
// don't spin on 0. Past times give 0, as a negative value would wait forever; the cap of 1000
// means callers must loop.
int ms_until(std::chrono::steady_clock::time_point t) {
    auto d =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(d.count() + 1, 0, 1000));
}

}  // namespace

LinkShape stalling_radio_link(size_t stream_bytes_per_second) {
    // Six seconds first: a player's read-ahead is the server's burst on
    // connect, fetched at the link's rate. Each long drop-out is followed
    // by time for the read-ahead to come back (the link's spare rate
    // makes up two seconds a second).
    using ms = std::chrono::milliseconds;
    return {3 * stream_bytes_per_second,
            {{ms(6000), ms(800)},
             {ms(10000), ms(800)},
             {ms(14000), ms(2500)},
             {ms(20000), ms(800)},
             {ms(24000), ms(4000)},
             {ms(32000), ms(800)},
             {ms(36000), ms(6000)},
             {ms(46000), ms(800)}}};
}

StallingProxy::StallingProxy(int upstream_port, LinkShape shape)
    : upstream_port_(upstream_port), shape_(std::move(shape)) {
    listen_fd_ = loopback_socket(0, true);
    if (listen_fd_ < 0) throw std::runtime_error("proxy: listen failed");
    port_ = bound_port(listen_fd_);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    // The destructor doesn't run when the constructor throws, so the listener is closed by hand.
    if (stop_fd_ < 0) {
        ::close(listen_fd_);
        throw std::runtime_error("proxy: eventfd failed");
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The eventfd is never read, so one write stays visible to every thread. The acceptor is joined
// first, after which pumps_ can't grow. Shutdown then wakes a pump blocked in send, and the lock
// is dropped before the joins because a finishing pump takes it.
StallingProxy::~StallingProxy() {
    const uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    acceptor_.join();
    {
        std::lock_guard lock(mu_);
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : pumps_) t.join();
    ::close(listen_fd_);
    ::close(stop_fd_);
}

std::string StallingProxy::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool StallingProxy::wait_until(Clock::time_point until) const {
    for (;;) {
        pollfd p{stop_fd_, POLLIN, 0};
        if (::poll(&p, 1, ms_until(until)) > 0) return false;
        if (Clock::now() >= until) return true;
    }
}

// The end is exclusive: an outage at 6000 ms lasting 800 covers 6799 but not 6800, so a pump
// waking at `until` can go on.
bool StallingProxy::in_outage(Clock::time_point t, Clock::time_point& until) const {
    for (const Outage& o : shape_.outages) {
        if (t >= origin_ + o.at && t < origin_ + o.at + o.length) {
            until = origin_ + o.at + o.length;
            return true;
        }
    }
    return false;
}

// The first later start is the nearest only because the outages are in time order.
StallingProxy::Clock::time_point StallingProxy::next_outage(Clock::time_point t) const {
    for (const Outage& o : shape_.outages)
        if (origin_ + o.at > t) return origin_ + o.at;
    return Clock::time_point::max();
}

void StallingProxy::accept_loop() {
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN) != 0) return;
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (accepted_++ == 0) origin_ = Clock::now();
        std::lock_guard lock(mu_);
        sockets_.push_back(client);
        pumps_.emplace_back([this, client] { pump(client); });
    }
}

void StallingProxy::pump(int client) {
    const int server = loopback_socket(upstream_port_, false);
    if (server >= 0) {
        std::lock_guard lock(mu_);
        sockets_.push_back(server);
    }
    // A token bucket holding at most a tenth of a second's bytes, so the
    // cap holds over any stretch longer than that.
    const double rate = static_cast<double>(shape_.bytes_per_second);
    double tokens = 0;
    auto last = Clock::now();
    std::vector<char> buf(std::max<size_t>(shape_.bytes_per_second / 50, 512));
    while (server >= 0) {
        Clock::time_point until;
        if (in_outage(Clock::now(), until)) {
            if (!wait_until(until)) break;
            last = Clock::now();  // the link carried nothing meanwhile
            continue;
        }
        const auto now = Clock::now();
        // At 48000 bytes a second, 20 ms adds 960 tokens, and the bucket stops filling at 4800.
        tokens =
            std::min(rate / 10, tokens + rate * std::chrono::duration<double>(now - last).count());
        last = now;
        const bool may_send = tokens >= 1;
        // Without the wake at the next outage, an idle poll could let through bytes that arrive
        // after it began. The 20 ms limit gives an empty bucket time to refill.
        auto wake = next_outage(now);
        if (!may_send) wake = std::min(wake, now + 20ms);
        pollfd p[3] = {{stop_fd_, POLLIN, 0},
                       {client, POLLIN, 0},
                       {server, static_cast<short>(may_send ? POLLIN : 0), 0}};
        if (::poll(p, 3, ms_until(wake)) < 0) break;
        if ((p[0].revents & POLLIN) != 0) break;
        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
            if (n <= 0 || !write_all(server, buf.data(), static_cast<size_t>(n))) break;
        }
        if ((p[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const size_t want = std::min(buf.size(), static_cast<size_t>(tokens));
            ssize_t n = ::recv(server, buf.data(), want, 0);
            if (n <= 0 || !write_all(client, buf.data(), static_cast<size_t>(n))) break;
            tokens -= static_cast<double>(n);
            delivered_ += static_cast<size_t>(n);
        }
    }
    // Closed here; the destructor only shuts sockets still listed.
    std::lock_guard lock(mu_);
    // Unlisting and closing share one lock: a closed descriptor's number can be reused, and the
    // destructor must not shut an unrelated socket.
    for (int fd : {client, server}) {
        if (fd < 0) continue;
        sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), fd), sockets_.end());
        ::close(fd);
    }
}

}  // namespace orvane::testing
