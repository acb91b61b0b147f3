#pragma once
// A local HTTP server (cpp-httplib on 127.0.0.1) that serves audio files the
// way radio stations do: plain, or with ICY metadata interleaved, joined
// part-way into the stream, or stalling; also answers made up per request
// (a hostile station's endless playlists), and a count of the requests. Plus
// a listener that accepts TCP connections and never answers.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

struct ServedStream {
    std::string body;  // the audio bytes
    // Interleave ICY metadata every `metaint` audio bytes (0: none). The
    // titles follow each other, each for `blocks_per_title` blocks; blocks
    // between changes repeat the current title.
    size_t metaint = 0;
    std::vector<std::string> titles;
    size_t blocks_per_title = 4;
    // Titles by where they begin in `body` (ascending byte offsets): each
    // goes into the first metadata block at or after its offset, and the
    // blocks between changes are empty, as a station sends them. Used
    // instead of `titles` when not empty.
    std::vector<std::pair<size_t, std::string>> title_starts;
    // Send at this many bytes per second of the reply (0: as fast as the
    // listener takes them), after `burst` bytes at once: a live station,
    // whose newest audio is only now being made.
    size_t bytes_per_second = 0;
    size_t burst = 0;
    // Start the body this many bytes in (a listener joining mid-stream).
    size_t start_offset = 0;
    // Send this many bytes, then keep the connection open sending nothing
    // until the server stops (0: send everything).
    size_t stall_after = 0;
    // Send this many bytes, then drop the connection although the reply
    // stated the whole body's length: a transport error for the listener
    // rather than the body's end (0: no cut).
    size_t cut_after = 0;
    // Answer this many requests, then 404 as a station gone for good (0:
    // every request).
    size_t replies = 0;
    std::string content_type = "application/octet-stream";
    // Sent as Content-Encoding when not empty; `body` is then already
    // encoded that way.
    std::string content_encoding;
    // Send one byte at a time with this pause between them (0: no pause), a
    // server that keeps a whole-body read open for as long as it can.
    std::chrono::milliseconds drip{0};
};

// The ICY body for `s`: audio runs with metadata blocks between them.
std::string icy_interleave(const ServedStream& s);

// Files of `dir` served under `prefix` ("/hls"), as they are at the time of
// each request (a live playlist rewritten by ffmpeg).
struct ServedFolder {
    std::string prefix;
    std::string dir;
};

class AudioStreamServer {
public:
    // The folders are mounted before the server's loop starts: the loop
    // reads the mount list unguarded.
    explicit AudioStreamServer(const std::vector<ServedFolder>& folders = {});
    // Stops serving, ending any stalled reply.
    ~AudioStreamServer();
    AudioStreamServer(const AudioStreamServer&) = delete;
    AudioStreamServer& operator=(const AudioStreamServer&) = delete;

    // Serves `s` at `path` ("/name"). Unknown paths answer 404.
    void add(const std::string& path, ServedStream s);
    // Answers every path under `prefix` ("/gen/") that no add() names with
    // what `make` returns for the path, made anew for each request.
    using MakeStream = std::function<ServedStream(const std::string& path)>;
    void add_generated(const std::string& prefix, MakeStream make);
    // Answers `path` with a redirect to `target`.
    void redirect(const std::string& path, const std::string& target);
    // http://127.0.0.1:PORT/path
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // Requests received so far, and a header of the last one by name ("" when
    // it had none).
    size_t requests() const;
    std::string last_request_header(const std::string& name) const;

private:
    void route(const std::string& path, httplib::Server::Handler handler);
    // Writes the reply for `s`, whose body (ICY interleaved) is `body`.
    void respond(const ServedStream& s, std::shared_ptr<const std::string> body,
                 httplib::Response& res);

    httplib::Server server_;
    mutable std::mutex routes_mu_;
    std::map<std::string, httplib::Server::Handler> routes_;  // guarded by routes_mu_
    httplib::Headers last_headers_;                           // guarded by routes_mu_
    std::map<std::string, MakeStream> generated_;             // by prefix; guarded by routes_mu_
    std::atomic<size_t> requests_{0};
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
};

// A TCP listener on 127.0.0.1 that never accepts: connects succeed (the
// kernel queues them) but no byte ever comes back.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url(const std::string& path) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// A UDP port on 127.0.0.1 that takes DNS questions and never answers: a
// resolver that hangs.
class SilentResolver {
public:
    SilentResolver();
    ~SilentResolver();
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;
    // "127.0.0.1:PORT"
    std::string address() const;
    // Questions received so far.
    size_t questions();

private:
    int fd_ = -1;
    int port_ = 0;
    size_t questions_ = 0;
};

// A raw TCP server that answers every connection with `status_line`,
// `headers` ("Name: value\r\n" each) and `body`, then closes: answers no
// HTTP library would send.
class IcyStatusServer {
public:
    IcyStatusServer(std::string headers, std::string body,
                    const std::string& status_line = "ICY 200 OK");
    ~IcyStatusServer();
    IcyStatusServer(const IcyStatusServer&) = delete;
    IcyStatusServer& operator=(const IcyStatusServer&) = delete;
    std::string url(const std::string& path) const;

private:
    void serve();
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace orvane::testing
