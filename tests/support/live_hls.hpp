#pragma once
// ffmpeg writing a live HLS stream into a folder at real time, as a live
// station's packager does: a sine tone at half the full level on both
// channels, in AAC, listed in live.m3u8 with a sliding window (segments that
// leave the list are deleted).

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace orvane::testing {

struct LiveHlsOptions {
    double frequency = 440;
    int segment_seconds = 1;
    int list_size = 4;
    // More ffmpeg output options: fMP4 segments, a bitrate.
    std::vector<std::string> output;
};

class LiveHlsEncoder {
public:
    // Starts ffmpeg in `dir` (created if missing); it runs until the object
    // goes.
    LiveHlsEncoder(const std::filesystem::path& dir, const LiveHlsOptions& options);

    // How many segments live.m3u8 lists now.
    size_t segments() const;
    // Waits until live.m3u8 lists `n` segments; false after `timeout`.
    bool wait_for_segments(size_t n, std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path dir_;
    BackgroundProcess ffmpeg_;
};

}  // namespace orvane::testing
