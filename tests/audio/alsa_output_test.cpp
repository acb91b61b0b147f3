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
    // The steady clock keeps the limit right when the system time is changed. `count` is in
    // samples, not frames, so one second of stereo at 48 kHz is 96000. A false return means the
    // limit passed first.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cap.sample_count() >= count) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Left carries a 440 Hz sine at half scale and right its exact negative, so frequency, level,
// channel order and channel mixing can all be checked from one recording.
TEST(OutputStream, PlaysWhatTheCallbackWritesAsFloatStereoAt48k) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();

    // The callback counts frames so the sine stays continuous across periods.
    auto frames = std::make_shared<std::atomic<uint64_t>>(0);
    auto opened = OutputStream::open(
        [frames](std::span<float> buf) {
            // Stepping by whole frames, with `i + 1` checked, keeps the last write inside the
            // buffer even for an odd size.
            for (size_t i = 0; i + 1 < buf.size(); i += 2) {
                // `fetch_add` returns the count before adding, so the first frame is at t = 0 and
                // frame 48000 at t = 1 s, whatever the buffer sizes.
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
    // Destroy the stream before reading the recording, so that the samples compared below are
    // taken after playback has ended.
    out.reset();

    auto rec = cap.samples();
    auto left = tone::channel(rec, 2, 0);
    auto right = tone::channel(rec, 2, 1);
    EXPECT_NEAR(tone::dominant_frequency(left, 48000), 440.0, 2.0);
    EXPECT_NEAR(tone::peak(left), 0.5, 0.01);
    for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], -right[i]) << "frame " << i;
}

// Ten periods of sound, the last ending in half a period of silence when
// `half_tail` (as a fade-out does), then `silent` periods of silence, then
// other sound; the
// output is rung just before the second sound, `at_once` or not. The
// recording tells how much of the queued silence was played.
struct SilenceHeard {
    size_t first_sound = 0;  // frames of the first stretch recorded
    size_t silence = 0;      // frames of silence between the stretches
    size_t period = 0;
};

SilenceHeard play_sound_silence_sound(int silent, bool half_tail, bool at_once) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    constexpr int kSound = 10;
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto link = std::make_shared<std::shared_ptr<DeviceLink>>();
    auto opened = OutputStream::open(
        [=](std::span<float> buf) {
            const int n = calls->fetch_add(1);
            if (n >= kSound && n < kSound + silent) return false;
            if (n == kSound + silent) (*link)->ring(at_once);
            std::fill(buf.begin(), buf.end(), n < kSound ? 0.25f : 0.5f);
            if (n == kSound - 1 && half_tail)
                std::fill(buf.begin() + static_cast<std::ptrdiff_t>(buf.size() / 2), buf.end(),
                          0.0f);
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
    EXPECT_TRUE(wait_for_samples(cap, (kSound * 2 + silent + 6) * period * 2, 10s));
    out.reset();
    const auto left = tone::channel(cap.samples(), 2, 0);
    SilenceHeard heard{.period = period};
    size_t i = 0;
    while (i < left.size() && left[i] == 0.25f) ++i;
    heard.first_sound = i;
    while (i < left.size() && left[i] == 0.0f) ++i;
    heard.silence = i - heard.first_sound;
    EXPECT_LT(i, left.size()) << "the second stretch was not recorded";
    EXPECT_EQ(left[i], 0.5f);
    return heard;
}

TEST(OutputStream, SoundAwaitedAfterSilenceTakesBackTheQueuedSilence) {
    struct Case {
        std::string what;
        int silent;
        bool half_tail;
        bool at_once;
        // The silence heard, in periods: at least, at most.
        double least, most;
    };
    const std::vector<Case> cases = {
        {"a new station after silence: all of it is played", 12, false, false, 12, 12},
        {"a seek's fade-out ending in silence, a new station", 0, true, false, 0.5, 0.5},
        // What the device held of the silence, 80 ms, is taken back but
        // for 5 ms.
        {"a resume after a pause", 12, false, true, 10, 11},
        {"a seek's return after its fade-out", 0, true, true, 0, 0},
        {"a seek's return after its fade-out and a period of silence", 1, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto heard = play_sound_silence_sound(c.silent, c.half_tail, c.at_once);
        // No sound before it is lost.
        EXPECT_EQ(heard.first_sound, 10 * heard.period - (c.half_tail ? heard.period / 2 : 0));
        EXPECT_GE(heard.silence, static_cast<size_t>(c.least * double(heard.period)));
        EXPECT_LE(heard.silence, static_cast<size_t>(c.most * double(heard.period)));
    }
}

TEST(OutputStream, DefaultDeviceOnAMissingCardIsNoOutputDevice) {
    testing::TempDir dir;
    // The config has to be in force before `open` is called. The callback returning false plays no
    // part, as opening is expected to fail.
    testing::ScopedAlsaConfig config(testing::write_missing_card_config(dir.path()));
    auto opened =
        OutputStream::open([](std::span<float>) { return false; }, [](const std::string&) {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "no output device");
}

}  // namespace
}  // namespace orvane::audio::output
