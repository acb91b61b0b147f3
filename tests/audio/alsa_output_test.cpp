// The ALSA output module through the test-only capture device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/audio/device/alsa_output.hpp"
#include "tests/support/alsa_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace orvane::audio::output {
namespace {

using namespace std::chrono_literals;
namespace tone = orvane::testing::tone;

// Waits until the capture holds `count` samples, for at most `limit`.
bool wait_for_samples(const testing::AlsaCapture& cap, size_t count,
                      std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cap.sample_count() >= count) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(OutputStream, PlaysWhatTheCallbackWritesAsFloatStereoAt48k) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();

    // The callback counts frames so the sine stays continuous across periods.
    auto frames = std::make_shared<std::atomic<uint64_t>>(0);
    auto opened = OutputStream::open(
        [frames](std::span<float> buf) {
            for (size_t i = 0; i + 1 < buf.size(); i += 2) {
                double t = static_cast<double>(frames->fetch_add(1)) / 48000.0;
                float s = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * t));
                buf[i] = s;
                buf[i + 1] = -s;
            }
            return true;
        },
        [](const std::string&) {});
    ASSERT_TRUE(opened) << opened.error().message;
    auto& out = *opened;
    EXPECT_EQ(out->sample_rate(), 48000u);
    EXPECT_EQ(out->channels(), 2);
    // At most about 40 ms per callback buffer.
    EXPECT_LE(out->period_frames(), 48000u / 25 + 64);
    ASSERT_TRUE(out->start());
    ASSERT_TRUE(wait_for_samples(cap, 48000 * 2, 10s));
    out.reset();

    auto rec = cap.samples();
    auto left = tone::channel(rec, 2, 0);
    auto right = tone::channel(rec, 2, 1);
    EXPECT_NEAR(tone::dominant_frequency(left, 48000), 440.0, 2.0);
    EXPECT_NEAR(tone::peak(left), 0.5, 0.01);
    for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], -right[i]) << "frame " << i;
}

// Periods of sound, of silence, then sound again; the output is rung just
// before the second sound, `at_once` or not. The recording tells how much
// of the queued silence was played.
struct SilenceHeard {
    size_t first_sound = 0;  // frames of the first stretch recorded
    size_t silence = 0;      // frames of silence between the stretches
    size_t period = 0;
};

SilenceHeard play_sound_silence_sound(bool at_once) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    constexpr int kSound = 10, kSilent = 12;
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto link = std::make_shared<std::shared_ptr<DeviceLink>>();
    auto opened = OutputStream::open(
        [calls, link, at_once](std::span<float> buf) {
            const int n = calls->fetch_add(1);
            if (n >= kSound && n < kSound + kSilent) return false;
            if (n == kSound + kSilent) (*link)->ring(at_once);
            std::fill(buf.begin(), buf.end(), 0.25f);
            return true;
        },
        [](const std::string&) {});
    EXPECT_TRUE(opened) << opened.error().message;
    if (!opened) return {};
    auto& out = *opened;
    *link = out->link();
    const size_t period = out->period_frames();
    EXPECT_TRUE(out->start());
    // Enough for the second stretch to be recorded past the device's buffer.
    EXPECT_TRUE(wait_for_samples(cap, (kSound * 2 + kSilent + 6) * period * 2, 10s));
    out.reset();
    const auto left = tone::channel(cap.samples(), 2, 0);
    SilenceHeard heard{.period = period};
    size_t i = 0;
    while (i < left.size() && left[i] == 0.25f) ++i;
    heard.first_sound = i;
    while (i < left.size() && left[i] == 0.0f) ++i;
    heard.silence = i - heard.first_sound;
    EXPECT_LT(i, left.size()) << "the second stretch was not recorded";
    EXPECT_EQ(left[i], 0.25f);
    return heard;
}

TEST(OutputStream, SoundAwaitedAfterSilenceTakesBackTheQueuedSilence) {
    // A new station's sound: the silence queued before it is all played.
    const auto plain = play_sound_silence_sound(false);
    EXPECT_EQ(plain.first_sound, 10 * plain.period);
    EXPECT_EQ(plain.silence, 12 * plain.period);
    // A resume or a seek: what the device held of the silence is taken
    // back, all but 5 ms, and no sound before it is lost.
    const auto awaited = play_sound_silence_sound(true);
    EXPECT_EQ(awaited.first_sound, 10 * awaited.period);
    EXPECT_LE(awaited.silence, 12 * awaited.period - awaited.period);
    EXPECT_GE(awaited.silence, 12 * awaited.period - 2 * awaited.period);
    EXPECT_GE(awaited.silence, 10 * awaited.period);
}

TEST(OutputStream, DefaultDeviceOnAMissingCardIsNoOutputDevice) {
    testing::TempDir dir;
    testing::ScopedAlsaConfig config(testing::write_missing_card_config(dir.path()));
    auto opened =
        OutputStream::open([](std::span<float>) { return false; }, [](const std::string&) {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "no output device");
}

}  // namespace
}  // namespace orvane::audio::output
