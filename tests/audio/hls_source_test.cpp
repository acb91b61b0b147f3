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
    EntryBudget budget;
    auto src = HlsSource::open(list, server.url("/live.m3u8"), {}, budget);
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

// A segment whose server stops sending is a stall once the stall limit
// passes, and the source says so; a segment cut short is another read
// error. The slot names the first a stall and the second a read error.
TEST(HlsSource, ASegmentThatStopsDeliveringIsAStallAndACutOneIsNot) {
    AudioStreamServer server;
    const std::string body(18800, '\x47');
    server.add("/stall.ts", ServedStream{.body = body, .stall_after = 1880});
    server.add("/cut.ts", ServedStream{.body = body, .cut_after = 1880});
    struct Case {
        std::string segment;
        bool stalled;
    };
    for (const auto& c : {Case{"stall.ts", true}, Case{"cut.ts", false}}) {
        SCOPED_TRACE(c.segment);
        const std::string list =
            "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + c.segment + "\n#EXT-X-ENDLIST\n";
        EntryBudget budget;
        auto src = HlsSource::open(list, server.url("/list.m3u8"), {}, budget);
        ASSERT_TRUE(src) << src.error().message;
        (*src)->set_stall_timeout(300ms);
        std::vector<uint8_t> buf(4096);
        const auto started = std::chrono::steady_clock::now();
        Result<size_t> got = size_t{0};
        while ((got = (*src)->read(buf)) && *got > 0) {}
        ASSERT_FALSE(got) << "a segment that stops short must not look like its end";
        EXPECT_EQ((*src)->stalled(), c.stalled) << got.error().message;
        // The playing limit applies, not the transfer's own 15 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}

}  // namespace
}  // namespace orvane::audio::source
