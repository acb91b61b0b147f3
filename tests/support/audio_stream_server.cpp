/*
 * Runs loopback servers on ports chosen by the kernel, so that a stream player can be tried
 * against stations that behave, stall, cut off or never answer. In the HTTP server a request is
 * matched to an exact path first, then to a generated prefix, and otherwise gets 404; respond()
 * then installs a content provider, which the library calls again with a growing offset until the
 * reply ends. The route tables are shared between the caller's thread and the server's workers
 * under routes_mu_, and the waiting loops watch stopping_ so that destruction can finish. The
 * remaining classes work on raw sockets from listen_loopback().
 */
#include "tests/support/audio_stream_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// The block is one length byte, counting units of 16, followed by the text padded with NULs. The
// title "Song" makes 19 bytes of text, so the count is 2 and the block takes 33 bytes with its
// length byte. An empty title gives the single byte 0, which means no change.
std::string metadata_block(const std::string& title) {
    if (title.empty()) return std::string(1, '\0');
    std::string text = "StreamTitle='" + title + "';";
    size_t blocks = (text.size() + 15) / 16;
    if (blocks > 255) throw std::runtime_error("title too long for one metadata block");
    text.resize(blocks * 16, '\0');
    return std::string(1, static_cast<char>(blocks)) + text;
}

// A socket bound to 127.0.0.1 with a kernel-chosen port; a TCP one listens.
int listen_loopback(int& port, int type = SOCK_STREAM) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is still 0 here, which asks the kernel for a free one; getsockname then
    // overwrites `addr` with the port it picked. A datagram socket skips listen.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("listen failed");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

std::string loopback_url(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The title that `title_starts` places in the metadata block after body
// bytes (begin, end]: the last one starting there (at `end`: from the
// block's place on), or before when the block is the reply's first (the
// song joined); "" when none (no change).
std::string title_at(const ServedStream& s, size_t begin, size_t end, bool first) {
    std::string title;
    // The offsets ascend, so the last match is the latest title. With A at 0 and B at 100, a first
    // block covering (0, 100] carries B; the next block, (100, 200], leaves out offset 100 and is
    // empty.
    for (const auto& [offset, t] : s.title_starts)
        if (offset <= end && (first || offset > begin)) title = t;
    return title;
}

}  // namespace

std::string icy_interleave(const ServedStream& s) {
    // Clamping the offset makes a start past the end an empty body, where substr would throw.
    std::string audio = s.body.substr(std::min(s.start_offset, s.body.size()));
    if (s.metaint == 0) return audio;
    std::string out;
    size_t block = 0;
    for (size_t pos = 0; pos < audio.size(); pos += s.metaint) {
        out.append(audio, pos, s.metaint);
        // Only a full run is followed by metadata: 10 bytes at a metaint of 4 go out as 4, 4 and 2
        // with two blocks, while 8 bytes end with a block.
        if (pos + s.metaint > audio.size()) break;
        std::string title;
        if (!s.title_starts.empty()) {
            // `pos` counts from the joining point but title_starts counts from the start of
            // `body`, so the skipped bytes are added back.
            const size_t begin = s.start_offset + pos;
            title = title_at(s, begin, begin + s.metaint, pos == 0);
        } else if (!s.titles.empty()) {
            // With two titles and 4 blocks per title, blocks 0 to 3 carry the first, 4 to 7 the
            // second, and block 8 starts over. blocks_per_title must not be 0 here.
            title = s.titles[(block / s.blocks_per_title) % s.titles.size()];
        }
        out += metadata_block(title);
        ++block;
    }
    return out;
}

namespace {

// How many bytes of a paced reply may have gone `since` it began.
size_t paced_limit(size_t rate, size_t burst, std::chrono::steady_clock::time_point since) {
    // No rate means no limit, so the caller's pacing loop never waits.
    if (rate == 0) return SIZE_MAX;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - since)
                        .count();
    // At 16000 bytes per second with a burst of 4000, 250 ms after the start 8000 bytes may have
    // gone.
    return burst + static_cast<size_t>(double(rate) * double(us) / 1e6);
}

}  // namespace

AudioStreamServer::AudioStreamServer(const std::vector<ServedFolder>& folders) {
    // One reply per connection: a radio body ends when the connection does.
    server_.set_keep_alive_max_count(1);
    // A listener takes a stream at the pace it plays it, and loopback's
    // socket buffers grow to megabytes while it first fills its own: the
    // next write may find room only after many seconds of play. The
    // library's 5 s write limit then ended the stream under the listener
    // (seen under load as "server closed the stream" and a reconnect to a
    // stream that starts again); a radio server waits for its listener.
    server_.set_write_timeout(std::chrono::seconds(120));
    // Called as every request arrives, the mounted folders' included.
    server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        ++requests_;
        // Unhandled lets the normal routing go on after the count.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    for (const auto& f : folders)
        if (!server_.set_mount_point(f.prefix, f.dir))
            throw std::runtime_error("cannot serve " + f.dir);
    // The loop reads its own routes unguarded, so it gets one that never
    // changes; paths added while it runs go into a guarded table.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // The handler is copied out under the lock and run after its release, so building a reply
        // does not hold up other requests or add().
        httplib::Server::Handler route;
        MakeStream make;
        {
            std::lock_guard lock(routes_mu_);
            last_headers_ = req.headers;
            if (auto it = routes_.find(req.path); it != routes_.end()) route = it->second;
            // The map is sorted, so of several matching prefixes the longest comes last and wins:
            // "/gen/a/" beats "/gen/".
            for (const auto& [prefix, m] : generated_)
                if (req.path.starts_with(prefix)) make = m;
        }
        if (route) {
            route(req, res);
        } else if (make) {
            ServedStream s = make(req.path);
            respond(s, std::make_shared<const std::string>(icy_interleave(s)), res);
        } else {
            res.status = 404;
        }
    });
    // Binding before the thread starts makes the port known to url() by the time the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the stream server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
}

AudioStreamServer::~AudioStreamServer() {
    // The flag goes up before the join, since a provider may be sleeping in a drip, pacing or
    // stall loop that ends only when it sees the flag or its listener leaves.
    stopping_.store(true);
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void AudioStreamServer::add(const std::string& path, ServedStream s) {
    auto body = std::make_shared<const std::string>(icy_interleave(s));
    // The handler is copied for each request, so the counter is held by shared pointer to be
    // common to all copies. fetch_add gives the old value: with `replies` at 2, requests 0 and 1
    // are served and the third gets 404.
    auto answered = std::make_shared<std::atomic<size_t>>(0);
    route(path, [this, body, s, answered](const httplib::Request&, httplib::Response& res) {
        if (s.replies > 0 && answered->fetch_add(1) >= s.replies) {
            res.status = 404;
            return;
        }
        respond(s, body, res);
    });
}

void AudioStreamServer::add_generated(const std::string& prefix, MakeStream make) {
    std::lock_guard lock(routes_mu_);
    generated_[prefix] = std::move(make);
}

// The providers run after this returns, when `s` may be gone (a generated stream is local to the
// route handler), so they copy what they need and share ownership of `body`. cut_after takes
// precedence over drip, and drip over pacing and stalling. Offsets count interleaved bytes,
// metadata included.
void AudioStreamServer::respond(const ServedStream& s, std::shared_ptr<const std::string> body,
                                httplib::Response& res) {
    if (s.metaint > 0) res.set_header("icy-metaint", std::to_string(s.metaint));
    if (!s.content_encoding.empty()) res.set_header("Content-Encoding", s.content_encoding);
    res.set_header("icy-name", "test station");
    res.set_header("Connection", "close");
    if (s.cut_after > 0) {
        const size_t cut = std::min(s.cut_after, body->size());
        // The full size is announced but only `cut` bytes are sent: a cut at 40000 goes out as at
        // most 16384, 16384 and 7232 bytes before the provider fails.
        res.set_content_provider(body->size(), s.content_type,
                                 [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= cut) return false;  // drops the connection
                                     return sink.write(body->data() + offset,
                                                       std::min<size_t>(16384, cut - offset));
                                 });
        return;
    }
    if (s.drip.count() > 0) {
        res.set_content_provider(
            s.content_type, [this, body, drip = s.drip](size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                // The first byte goes at once; later ones wait in 5 ms slices so that a stop is
                // noticed during a long pause.
                if (offset > 0) {
                    auto next = std::chrono::steady_clock::now() + drip;
                    while (!stopping_.load() && std::chrono::steady_clock::now() < next)
                        std::this_thread::sleep_for(5ms);
                }
                return !stopping_.load() && sink.write(body->data() + offset, 1);
            });
        return;
    }
    // Close-delimited like a radio server: no length, no chunking.
    const size_t stall_after = s.stall_after;
    const auto since = std::chrono::steady_clock::now();
    res.set_content_provider(
        s.content_type, [this, body, stall_after, rate = s.bytes_per_second, burst = s.burst,
                         since](size_t offset, httplib::DataSink& sink) {
            size_t limit = stall_after > 0 ? std::min(stall_after, body->size()) : body->size();
            if (offset < limit) {
                size_t paced = paced_limit(rate, burst, since);
                // Waiting until `paced` exceeds `offset` also keeps the unsigned `paced - offset`
                // below from wrapping, and makes each write at least one byte.
                while (paced <= offset && !stopping_.load()) {
                    std::this_thread::sleep_for(5ms);
                    paced = paced_limit(rate, burst, since);
                }
                if (stopping_.load()) return false;
                size_t n = std::min<size_t>({16384, limit - offset, paced - offset});
                return sink.write(body->data() + offset, n);
            }
            // Reached once the limit is sent. The provider holds its worker until the server stops
            // or the listener disconnects, then fails instead of ending the body normally.
            if (stall_after > 0) {
                while (!stopping_.load() && sink.is_writable()) std::this_thread::sleep_for(10ms);
                return false;
            }
            sink.done();
            return true;
        });
}

void AudioStreamServer::redirect(const std::string& path, const std::string& target) {
    route(path,
          [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
}

// A second handler for the same path replaces the first; a request that has already copied the old
// one finishes with it.
void AudioStreamServer::route(const std::string& path, httplib::Server::Handler handler) {
    std::lock_guard lock(routes_mu_);
    routes_[path] = std::move(handler);
}

std::string AudioStreamServer::url(const std::string& path) const {
    return loopback_url(port_, path);
}

size_t AudioStreamServer::requests() const { return requests_.load(); }

std::string AudioStreamServer::last_request_header(const std::string& name) const {
    std::lock_guard lock(routes_mu_);
    auto it = last_headers_.find(name);
    return it == last_headers_.end() ? std::string() : it->second;
}

SilentResolver::SilentResolver() { fd_ = listen_loopback(port_, SOCK_DGRAM); }
SilentResolver::~SilentResolver() { ::close(fd_); }
std::string SilentResolver::address() const { return "127.0.0.1:" + std::to_string(port_); }
// Datagrams wait in the socket's queue until this call drains it without blocking. Each recv takes
// one datagram, however long, and an empty one returns 0 and still counts.
size_t SilentResolver::questions() {
    char buf[512];
    while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) ++questions_;
    return questions_;
}

SilentListener::SilentListener() { fd_ = listen_loopback(port_); }
SilentListener::~SilentListener() { ::close(fd_); }
std::string SilentListener::url(const std::string& path) const { return loopback_url(port_, path); }

IcyStatusServer::IcyStatusServer(std::string headers, std::string body,
                                 const std::string& status_line)
    : reply_(status_line + "\r\n" + headers + "\r\n" + body) {
    fd_ = listen_loopback(port_);
    // Started last, because serve() uses fd_ and reply_ at once.
    thread_ = std::thread([this] { serve(); });
}

IcyStatusServer::~IcyStatusServer() {
    stopping_.store(true);
    // The join comes before the close, so serve() never polls a closed descriptor.
    thread_.join();
    ::close(fd_);
}

std::string IcyStatusServer::url(const std::string& path) const {
    return loopback_url(port_, path);
}

void IcyStatusServer::serve() {
    while (!stopping_.load()) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout bounds how long an idle loop takes to notice stopping_.
        if (::poll(&p, 1, 20) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // Read the request head (up to the blank line), then answer.
        std::string req;
        char buf[4096];
        // The whole text so far is searched, since the blank line may arrive split over two reads.
        // A client that goes quiet for 2 seconds is answered anyway.
        while (req.find("\r\n\r\n") == std::string::npos) {
            pollfd cp{c, POLLIN, 0};
            if (::poll(&cp, 1, 2000) <= 0) break;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        size_t off = 0;
        while (off < reply_.size()) {
            // send may take only part of the reply, hence the loop. Without MSG_NOSIGNAL a client
            // that has hung up would raise SIGPIPE, which by default ends the process.
            ssize_t n = ::send(c, reply_.data() + off, reply_.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::close(c);
    }
}

}  // namespace orvane::testing
