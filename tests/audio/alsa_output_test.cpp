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
