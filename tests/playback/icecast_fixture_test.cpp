// The Icecast harness itself, read with plain curl and ffmpeg: the mount is
// live with the tone it was fed, sends ICY metadata at the configured
// interval and carries a title set through the admin interface.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/stream/icy.hpp"
#include "tests/support/icecast.hpp"
#include "tests/support/tone.hpp"

namespace orvane::testing {
namespace {

// Copies the raw f32le bytes instead of casting the pointer, so the string's buffer need not be
// aligned for float. The division rounds down: 10 bytes give 2 samples and the last 2 bytes are
// dropped.
std::vector<float> as_floats(const std::string& bytes) {
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(IcecastHarness, ServesTheToneWithMetadataAndTitles) {
    // The metadata interval in bytes; the header check and the demuxer below must use the same
    // number.
    IcecastServer server(4000);
    server.feed({.mount = "/mp3", .frequency = 440});
    server.feed({.mount = "/ogg", .frequency = 880, .codec = "vorbis"});
    ASSERT_TRUE(server.mount_live("/mp3"));
    // A mount nobody feeds must read as not live, or the check above would prove nothing.
    ASSERT_FALSE(server.mount_live("/none"));
    ASSERT_TRUE(server.set_title("/mp3", "Artist — Ünïcode 'quoted'"));

    // ICY: the header announces the interval, the blocks carry the title.
    auto icy = run_process(
        {"curl", "-s", "-D", "-", "-H", "Icy-MetaData: 1", "--max-time", "2", server.url("/mp3")},
        {.timeout = std::chrono::milliseconds(5000)});
    // The exit code is not checked: the stream has no end, so curl stops at its time limit and
    // reports that as a failure. With "-D -" the headers come ahead of the body in the same
    // output.
    EXPECT_NE(icy.out.find("icy-metaint:4000"), std::string::npos);
    const size_t body_at = icy.out.find("\r\n\r\n");
    // Without this stop, npos + 4 would wrap round to 3 and the demuxer would start inside the
    // headers.
    ASSERT_NE(body_at, std::string::npos);
    audio::IcyDemux demux(4000);
    std::vector<uint8_t> audio;
    demux.push(std::string_view(icy.out).substr(body_at + 4), audio);
    EXPECT_EQ(demux.title(), "Artist — Ünïcode 'quoted'");
    // More than four intervals of 4000 bytes, so the demuxer has got past several metadata blocks.
    EXPECT_GT(audio.size(), 16000u);

    // Both mounts decode to their tone at the level they were fed.
    for (auto [mount, freq] : {std::pair{"/mp3", 440.0}, std::pair{"/ogg", 880.0}}) {
        // "-t" stands before "-i" and so limits the input, which would otherwise never end. Half a
        // second at 48 kHz is about 24000 samples a channel.
        auto pcm = run_process({"ffmpeg", "-nostdin", "-loglevel", "error", "-t", "0.5", "-i",
                                server.url(mount), "-f", "f32le", "-ar", "48000", "-"},
                               {.timeout = std::chrono::milliseconds(8000)});
        ASSERT_EQ(pcm.exit_code, 0) << pcm.err;
        auto samples = tone::channel(as_floats(pcm.out), 2, 1);
        ASSERT_GT(samples.size(), 20000u);
        // The middle half, about samples 6000 to 18000 of 24000, keeps the decoder's edges out of
        // the measurement.
        auto middle = std::span(samples).subspan(samples.size() / 4, samples.size() / 2);
        EXPECT_NEAR(tone::dominant_frequency(middle, 48000), freq, 1.5) << mount;
        EXPECT_NEAR(tone::amplitude(middle, 48000, freq), 0.5, 0.03) << mount;
    }

    server.stop_feed("/ogg");
    // Polls for about 2 s at most; the check after the loop fails if the mount is still live by
    // then.
    for (int i = 0; i < 100 && server.mount_live("/ogg"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(server.mount_live("/ogg"));
}

TEST(IcecastHarness, RestartsOnItsPortWithItsMountsFedAgain) {
    IcecastServer server;
    server.feed({.mount = "/mp3", .frequency = 440});
    server.feed({.mount = "/gone", .frequency = 880});
    // Ended before the server stops, so that the restart has one feed to bring back and one to
    // leave alone.
    server.stop_feed("/gone");
    server.stop();
    EXPECT_FALSE(server.running());
    // The port must be closed here, or the checks after the restart could be answered by the old
    // process.
    EXPECT_FALSE(wait_for_port(server.port(), std::chrono::milliseconds(100)));
    server.start();
    EXPECT_TRUE(server.running());
    // Asked once without polling, so start() must not return before its mounts are live again.
    EXPECT_TRUE(server.mount_live("/mp3"));
    EXPECT_FALSE(server.mount_live("/gone")) << "a feed ended on purpose came back";
    auto pcm = run_process({"ffmpeg", "-nostdin", "-loglevel", "error", "-t", "0.5", "-i",
                            server.url("/mp3"), "-f", "f32le", "-ar", "48000", "-"},
                           {.timeout = std::chrono::milliseconds(8000)});
    ASSERT_EQ(pcm.exit_code, 0) << pcm.err;
    auto samples = tone::channel(as_floats(pcm.out), 2, 0);
    ASSERT_GT(samples.size(), 20000u);
    // The last quarter of a second; the size check above keeps last(12000) within the samples.
    EXPECT_NEAR(tone::dominant_frequency(std::span(samples).last(12000), 48000), 440.0, 2.0);
}

}  // namespace
}  // namespace orvane::testing
