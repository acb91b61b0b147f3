/*
 * Runs ffmpeg as a live HLS packager and watches its progress through the playlist it writes. The
 * folder is created while the arguments are built, before the process starts in it. Waiting is
 * plain polling of the playlist, with no signal from ffmpeg itself.
 */
#include "tests/support/live_hls.hpp"

#include <thread>

#include "core/util/file.hpp"

namespace orvane::testing {
namespace {

std::vector<std::string> encoder_argv(const std::filesystem::path& dir, const LiveHlsOptions& o) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> argv = {
        "ffmpeg",
        "-nostdin",
        "-hide_banner",
        "-loglevel",
        "error",
        "-re",
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=" + std::to_string(o.frequency) + ":sample_rate=44100",
        "-af",
        "volume=4,pan=stereo|c0=c0|c1=c0",
        "-c:a",
        "aac",
        "-f",
        "hls",
        "-hls_time",
        std::to_string(o.segment_seconds),
        "-hls_list_size",
        std::to_string(o.list_size),
        "-hls_flags",
        "delete_segments"};
    // Extra options go before the playlist name, because ffmpeg applies options to the output that
    // follows.
    argv.insert(argv.end(), o.output.begin(), o.output.end());
    argv.push_back("live.m3u8");
    return argv;
}

}  // namespace

LiveHlsEncoder::LiveHlsEncoder(const std::filesystem::path& dir, const LiveHlsOptions& options)
    : dir_(dir), ffmpeg_(encoder_argv(dir, options), {.cwd = dir}) {}

size_t LiveHlsEncoder::segments() const {
    // A playlist that cannot be read yet counts as zero segments.
    const std::string list = read_file(dir_ / "live.m3u8").value_or("");
    size_t n = 0;
    for (size_t at = 0; (at = list.find("#EXTINF", at)) != std::string::npos; ++at) ++n;
    return n;
}

bool LiveHlsEncoder::wait_for_segments(size_t n, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // This counts listed segments, not written ones: with a list size of 4, waiting for 5 runs
    // into the timeout.
    while (segments() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace orvane::testing
