#pragma once
// A real Icecast server (Debian's icecast2) on 127.0.0.1 for tests and
// benchmarks, with ffmpeg sources feeding its mounts with test tones.
// Everything runs from a temporary folder and is stopped when the object goes.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::testing {

// How a mount is fed.
struct ToneSource {
    std::string mount = "/mp3";
    double frequency = 440.0;
    double amplitude = 0.5;  // peak of the sine, 0..1
    unsigned sample_rate = 44100;
    unsigned channels = 2;
    // "mp3" (128 kbps), "aac" (ADTS), "vorbis" (Ogg) or "opus" (Ogg).
    std::string codec = "mp3";
    // When set, an ffmpeg lavfi source graph sent instead of the tone
    // (such as program-like material).
    std::string graph;
};

class IcecastServer {
public:
    // Starts the server with every mount sending ICY metadata every
    // `metaint` audio bytes. Throws std::runtime_error when it does not
    // answer within 2 s.
    explicit IcecastServer(size_t metaint = 16000);
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:PORT/mount
    std::string url(const std::string& mount) const;

    // Starts an ffmpeg source feeding `source.mount` in real time and waits
    // until the mount is live (throws when it is not within `timeout`).
    void feed(const ToneSource& source,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
    // Ends the source of `mount` (the mount goes away, also after a
    // restart).
    void stop_feed(const std::string& mount);

    // Kills the server and its sources at once, as a crash or a restart
    // does: every listener's connection ends. The fed mounts are kept.
    void stop();
    // Starts the stopped server again on the same port and feeds its mounts
    // again, each from a new source, waiting until every one is live
    // (throws when the server or a mount is not up within `timeout`).
    void start(std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
    bool running() const { return server_ != nullptr; }

    // Whether the mount currently has a source.
    bool mount_live(const std::string& mount) const;
    // Sets the mount's stream title through the admin interface; false when
    // the server refused it.
    bool set_title(const std::string& mount, const std::string& title) const;

    // The server's error log, for failure messages.
    std::string error_log() const;

private:
    struct Feeder {
        ToneSource source;
        std::unique_ptr<BackgroundProcess> process;  // null while stopped
    };

    void write_config(size_t metaint) const;
    // Runs icecast and waits for its port (throws after `timeout`).
    void launch_server(std::chrono::milliseconds timeout);
    // Starts the ffmpeg process of `f`.
    void launch_feeder(Feeder& f) const;
    // Waits until `mount` is live; throws after the deadline.
    void wait_live(const std::string& mount, std::chrono::steady_clock::time_point deadline) const;
    std::string admin_get(const std::string& path_and_query) const;

    TempDir dir_;
    int port_ = 0;
    std::string source_password_ = "srcpass";
    std::string admin_password_ = "admpass";
    std::unique_ptr<BackgroundProcess> server_;
    std::vector<Feeder> feeders_;
};

// Percent-encodes every byte outside the unreserved URL characters.
std::string url_encode(const std::string& s);

}  // namespace orvane::testing
