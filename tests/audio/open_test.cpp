// Opening a station URL that leads through playlists: the depth is checked
// from a nested playlist's first bytes, before its body is read.

#include <gtest/gtest.h>

#include "app/audio/source/open.hpp"
#include "tests/support/audio_stream_server.hpp"

namespace orvane::audio::source {
namespace {

using namespace std::chrono_literals;
using testing::AudioStreamServer;
using testing::ServedStream;

// Each playlist names the next; the last is deeper than allowed and sends
// its first 2 KB, then nothing: reading its body would wait for the stall
// limit (15 s), refusing it from its first bytes does not.
TEST(OpenUrl, APlaylistNestedTooDeepIsRefusedBeforeItsBodyIsRead) {
    AudioStreamServer server;
    const int deepest = limits::kPlaylistNesting;
    for (int i = 0; i <= deepest; ++i) {
        ServedStream s{.body = "#EXTM3U\n", .content_type = "audio/x-mpegurl"};
        if (i == deepest) {
            for (int line = 0; line < 100; ++line)
                s.body += "#EXTINF:-1," + std::string(60, 'x') + "\n";
            s.stall_after = 2048;
        }
        s.body += server.url("/p" + std::to_string(i + 1) + ".m3u") + "\n";
        server.add("/p" + std::to_string(i) + ".m3u", std::move(s));
    }
    bool checked = false;
    const auto started = std::chrono::steady_clock::now();
    auto opened = open_url(server.url("/p0.m3u"), {}, [&](std::unique_ptr<ByteSource>) {
        checked = true;
        return Result<void>{};
    });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "playlists nested too deep");
    EXPECT_FALSE(checked);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(server.requests(), size_t(deepest) + 1);
}

}  // namespace
}  // namespace orvane::audio::source
