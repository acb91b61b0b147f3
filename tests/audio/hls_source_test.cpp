// The HLS source read directly, for what the player cannot show: how a live
// stream that stops growing ends.

#include <gtest/gtest.h>

#include "app/audio/source/hls_source.hpp"
#include "tests/support/audio_stream_server.hpp"

namespace orvane::audio::source {
namespace {

using namespace std::chrono_literals;
using testing::AudioStreamServer;
using testing::ServedStream;

TEST(HlsSource, ALivePlaylistThatStopsGrowingEndsInAReadError) {
    AudioStreamServer server;
    server.add("/a.ts", ServedStream{.body = std::string(1880, '\x47')});
    const std::string list =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n"
        "#EXTINF:1.0,\na.ts\n#EXTINF:1.0,\na.ts?2\n";
    server.add("/live.m3u8",
               ServedStream{.body = list, .content_type = "application/vnd.apple.mpegurl"});
    std::atomic<bool> stop{false};
    auto src = HlsSource::open(list, server.url("/live.m3u8"), &stop);
    ASSERT_TRUE(src) << src.error().message;
    const auto started = std::chrono::steady_clock::now();
    std::vector<uint8_t> buf(4096);
    size_t total = 0;
    Result<size_t> got = size_t{0};
    for (;;) {
        got = (*src)->read(buf);
        if (!got || *got == 0) break;
        total += *got;
    }
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(total, 2u * 1880u);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "HLS playlist not updated for 6 s");
    EXPECT_GT(took, 5s);
    EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace orvane::audio::source
