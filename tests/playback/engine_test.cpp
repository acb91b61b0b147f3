// The whole engine through the real ALSA path: an Icecast server is the
// station, a test-only ALSA configuration records what the device plays at
// real time, and the recording is analysed for tone, level and gaps.

#include <gtest/gtest.h>

#include <thread>

#include "tests/playback/engine_harness.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

class EngineTest : public EngineHarness {
protected:
    void SetUp() override {
        EngineHarness::SetUp();
        server_.feed({.mount = "/a440", .frequency = 440});
        server_.feed({.mount = "/b880", .frequency = 880});
    }

    // The recording once it holds `seconds` after its first sound (it trails
    // the device by the device's buffer and the pacing pipe); waits at most
    // 10 s. `start` receives the index of the first sound.
    std::vector<float> recorded_after_sound(double seconds, size_t& start) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            auto rec = recorded();
            start = tone::first_above(rec, 0.01);
            if (start + static_cast<size_t>(seconds * kRate) <= rec.size() ||
                std::chrono::steady_clock::now() > deadline)
                return rec;
            std::this_thread::sleep_for(50ms);
        }
    }
};

TEST_F(EngineTest, PlaysTheStationAtTheVolumeAndFollowsItsTitle) {
    auto engine = spawn_playing("/a440", 0.5f);
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    StatusLog log(*engine);
    ASSERT_TRUE(
        log.wait_for([](const Status& s) { return std::holds_alternative<st::Playing>(s); }, 5s))
        << log.text();
    ASSERT_TRUE(server_.set_title("/a440", "Artist \"A\" - it's a song"));
    ASSERT_TRUE(log.wait_for(
        [](const Status& s) {
            auto p = std::get_if<st::Playing>(&s);
            return p && p->title;
        },
        8s))
        << log.text();

    const std::vector<Status> want = {
        st::Buffering{},
        st::Playing{44100, 2, std::nullopt},
        st::Playing{44100, 2, "Artist \"A\" - it's a song"},
    };
    EXPECT_EQ(log.all(), want) << log.text();

    // Well after the fade-in: 440 Hz at half the fed level (0.5 x 0.5).
    size_t start = 0;
    auto rec = recorded_after_sound(1.2, start);
    ASSERT_GE(rec.size(), start + static_cast<size_t>(1.2 * kRate));
    auto last = std::span(rec).subspan(start + static_cast<size_t>(0.6 * kRate),
                                       static_cast<size_t>(kRate / 2));
    EXPECT_NEAR(tone::dominant_frequency(last, kRate), 440.0, 1.5);
    EXPECT_NEAR(tone::amplitude(last, kRate, 440.0), 0.25, 0.015);
    EXPECT_LT(tone::amplitude(last, kRate, 880.0), 0.01);

    // Stop: once the device has played out what it held, only silence
    // follows (the recording trails the device by its buffers and the pipe).
    engine->stop();
    std::this_thread::sleep_for(2500ms);
    rec = recorded();
    EXPECT_LT(tone::peak(std::span(rec).last(static_cast<size_t>(kRate))), 1e-6);
    auto after_stop = want;
    after_stop.push_back(st::Idle{});
    EXPECT_EQ(log.all(), after_stop) << "Stop reports Idle, once: " << log.text();
}

TEST_F(EngineTest, SecondStationCrossFadesWithoutAGap) {
    auto engine = spawn_playing("/a440", 1.0f);
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    StatusLog log(*engine);
    ASSERT_TRUE(log.wait_count<st::Playing>(1, 5s)) << log.text();
    std::this_thread::sleep_for(1000ms);
    engine->play(server_.url("/b880"));
    ASSERT_TRUE(log.wait_count<st::Playing>(2, 5s)) << log.text();
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(log.count<st::Buffering>(), 2u) << log.text();
    EXPECT_EQ(log.count<st::Error>(), 0u) << log.text();

    auto rec = recorded();
    // The recording device (pv) takes samples in bursts of 100 ms, so the
    // gain it hears moves in 100 ms steps: the first step of the fade-in
    // from silence can stay below the silence threshold for most of that.
    // Listen from the second step on.
    const size_t start = tone::first_above(rec, 0.05);
    ASSERT_LT(start, rec.size());
    auto heard = std::span(rec).subspan(start);
    // Both tones together for about the fade's 450 ms, then 880 Hz alone,
    // and never a silent gap. A linear fade keeps each tone above a tenth
    // of its full level for 90% of the fade.
    const double full = tone::amplitude(
        heard.subspan(static_cast<size_t>(kRate / 2), static_cast<size_t>(kRate * 0.4)), kRate,
        440);
    EXPECT_NEAR(full, 0.5, 0.03);
    const double overlap = tone::overlap_ms(heard, kRate, 440, 880, full / 10);
    // (A loaded machine can delay gain steps, which shortens the fade as
    // recorded; an immediate switch would show no overlap at all.)
    EXPECT_GT(overlap, 250.0);
    EXPECT_LT(overlap, 560.0);
    EXPECT_LT(tone::longest_silence_ms(heard, kRate, 0.02, 10.0), 10.0);
    auto tail = heard.last(static_cast<size_t>(kRate / 2));
    EXPECT_NEAR(tone::amplitude(tail, kRate, 880.0), 0.5, 0.05);
    EXPECT_LT(tone::amplitude(tail, kRate, 440.0), 0.01);
}

TEST(EngineDevice, MissingCardMeansNoOutputDevice) {
    TempDir dir;
    ScopedAlsaConfig config(write_missing_card_config(dir.path()));
    auto engine = AudioEngine::spawn();
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error().message, "no output device");
}

}  // namespace
}  // namespace orvane::testing
