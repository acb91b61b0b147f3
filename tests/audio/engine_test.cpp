// The whole engine through the real ALSA path (the test-only capture
// device), playing from a local server.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/audio/engine.hpp"
#include "tests/audio/media.hpp"
#include "tests/support/alsa_capture.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace orvane::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace tone = orvane::testing::tone;

std::optional<Status> next_status(AudioEngine& e) {
    auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        if (auto s = e.next_status()) return s;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

TEST(AudioEngine, PlaysAStationAtTheSetVolumeIntoTheDevice) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    testing::AudioStreamServer server;
    server.add("/a", testing::ServedStream{.body = test::make_media(
                                               dir.path(), test::all_media_kinds().front(), 440, 6),
                                           .metaint = 4000,
                                           .titles = {"Now On Air"}});
    {
        auto spawned = AudioEngine::spawn();
        ASSERT_TRUE(spawned) << spawned.error().message;
        AudioEngine& engine = *spawned;
        EXPECT_EQ(engine.device_rate(), 48000u);
        EXPECT_EQ(engine.device_channels(), 2);
        EXPECT_FLOAT_EQ(engine.volume(), 0.7f);
        EXPECT_TRUE(engine.crossfade());

        engine.set_volume(0.5f);
        engine.play(server.url("/a"));
        EXPECT_EQ(next_status(engine), Status(status::Buffering{}));
        auto playing = next_status(engine);
        ASSERT_TRUE(playing && std::holds_alternative<status::Playing>(*playing));
        auto titled = next_status(engine);
        ASSERT_TRUE(titled);
        EXPECT_EQ(to_text(*titled),
                  "Playing { sample_rate: 44100, channels: 2, title: Some(\"Now On Air\") }");

        // The analyzer's ring gets the decoded samples, before any gain.
        std::vector<float> spectrum_ring;
        auto until = Clock::now() + 10s;
        while (spectrum_ring.size() < 4096 && Clock::now() < until) {
            std::vector<float> part(2048);
            part.resize(engine.take_spectrum(part));
            spectrum_ring.insert(spectrum_ring.end(), part.begin(), part.end());
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GE(spectrum_ring.size(), 4096u);
        EXPECT_NEAR(tone::peak(spectrum_ring), 0.5, 0.05);

        // Two seconds of recording, then teardown.
        auto deadline = Clock::now() + 20s;
        while (cap.sample_count() < 48000 * 2 * 2 && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    auto rec = cap.samples();
    size_t start = tone::first_above(rec, 0.01);
    // After the 450 ms fade-in: the tone at volume 0.5.
    size_t from = start + 48000 * 2 * 6 / 10;
    ASSERT_GT(rec.size(), from + 48000);
    std::span<const float> steady(rec.data() + from, 48000);
    auto left = tone::channel(steady, 2, 0);
    EXPECT_NEAR(tone::dominant_frequency(left, 48000), 440.0, 2.0);
    EXPECT_NEAR(tone::amplitude(left, 48000, 440.0), 0.25, 0.03);
}

// An engine playing `silent`, a listener that takes the connection and never
// answers: its decoder waits on the network. Null when the spawn failed.
std::unique_ptr<AudioEngine> engine_stuck_on(const testing::SilentListener& silent) {
    auto spawned = AudioEngine::spawn();
    EXPECT_TRUE(spawned) << spawned.error().message;
    if (!spawned) return nullptr;
    auto engine = std::make_unique<AudioEngine>(std::move(*spawned));
    engine->play(silent.url("/"));
    EXPECT_EQ(next_status(*engine), Status(status::Buffering{}));
    return engine;
}

TEST(AudioEngine, TeardownDoesNotWaitForAStuckConnect) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    testing::SilentListener silent;
    auto engine = engine_stuck_on(silent);
    ASSERT_TRUE(engine);
    std::this_thread::sleep_for(200ms);
    auto t0 = Clock::now();
    engine.reset();
    // The stuck connect is left at once (see Teardown below for the bound).
    EXPECT_LT(Clock::now() - t0, 3s);
}

// Waits until the recording holds `count` samples, up to 10 s.
bool wait_for_samples(const testing::AlsaCapture& cap, size_t count) {
    const auto deadline = Clock::now() + 10s;
    while (cap.sample_count() < count && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return cap.sample_count() >= count;
}

// The engine's threads (named "ov-...") this process has now. Counting
// them by name leaves out threads of the test's own and of a sanitizer's
// runtime.
size_t engine_threads() {
    size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name.rfind("ov-", 0) == 0 ? 1 : 0;
    }
    return n;
}

TEST(AudioEngine, TeardownJoinsEveryThreadWithinHalfASecond) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    // The decoder waits on the network when the engine goes.
    testing::SilentListener silent;
    auto engine = engine_stuck_on(silent);
    ASSERT_TRUE(engine);
    std::this_thread::sleep_for(300ms);
    // The controller's, the output's, and the slot's decoding and receiving
    // threads.
    EXPECT_EQ(engine_threads(), 4u);
    const auto t0 = Clock::now();
    engine.reset();
    EXPECT_LT(Clock::now() - t0, 500ms);
    EXPECT_EQ(engine_threads(), 0u) << "a thread of the engine outlived it";
}

// The largest difference between neighbouring samples.
float largest_step(std::span<const float> x) {
    float worst = 0.0f;
    for (size_t i = 1; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - x[i - 1]));
    return worst;
}

TEST(AudioEngine, StopFadesOutWithoutAClickAndThenSaysIdle) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    testing::AudioStreamServer server;
    server.add("/a",
               testing::ServedStream{
                   .body = test::make_media(dir.path(), test::all_media_kinds().front(), 440, 6)});
    auto spawned = AudioEngine::spawn();
    ASSERT_TRUE(spawned) << spawned.error().message;
    AudioEngine& engine = *spawned;
    engine.set_volume(1.0f);
    engine.play(server.url("/a"));
    EXPECT_EQ(next_status(engine), Status(status::Buffering{}));
    auto playing = next_status(engine);
    ASSERT_TRUE(playing && std::holds_alternative<status::Playing>(*playing));
    // Two seconds on: well past the fade-in.
    ASSERT_TRUE(wait_for_samples(cap, cap.sample_count() + 48000 * 2 * 2));
    engine.stop();
    EXPECT_EQ(next_status(engine), Status(status::Idle{}));
    // What the device held reaches the recording.
    std::this_thread::sleep_for(800ms);

    auto left = tone::channel(cap.samples(), 2, 0);
    const size_t start = tone::first_above(left, 0.01);
    ASSERT_GT(left.size(), start + 48000 * 3 / 2);
    // The tone's own steps, on a second of steady sound (the resampler's
    // joins between packets step a little further than the sine).
    const float own = largest_step(std::span<const float>(left).subspan(start + 24000, 48000));
    // (A sine of peak 0.5 at 440 Hz steps at most 0.029.)
    EXPECT_LT(own, 0.08);
    // The end of the sound: the fade-out runs from full level to silence
    // in about 60 ms, never stepping further than the tone itself.
    size_t end = left.size();
    while (end > start && std::abs(left[end - 1]) < 0.005f) --end;
    ASSERT_GT(end, start + 48000);
    size_t full = end;  // the last sample near full level
    while (full > start && std::abs(left[full - 1]) < 0.45f) --full;
    const double fade_ms = 1000.0 * double(end - full) / 48000.0;
    EXPECT_GT(fade_ms, 30.0);
    EXPECT_LT(fade_ms, 120.0);
    ASSERT_GE(left.size(), end + 4800);
    EXPECT_LE(largest_step(std::span<const float>(left).subspan(full, end - full + 4800)), own)
        << "Stop clicked";
}

TEST(AudioEngine, ADeviceThatFailsIsOpenedAgainAndPlaysOn) {
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path(), {.append = true});
    cap.activate();
    testing::AudioStreamServer server;
    // Long enough not to end (and connect again) within the test on a
    // loaded machine.
    server.add("/a",
               testing::ServedStream{
                   .body = test::make_media(dir.path(), test::all_media_kinds().front(), 440, 30)});
    // The device's writes fail beyond recovery while `failing` is set, as
    // an unplugged card's would.
    auto failing = std::make_shared<std::atomic<bool>>(false);
    auto spawned =
        AudioEngine::spawn({.device_fault = [failing] { return failing->load() ? -ENODEV : 0; }});
    ASSERT_TRUE(spawned) << spawned.error().message;
    AudioEngine& engine = *spawned;
    engine.play(server.url("/a"));
    EXPECT_EQ(next_status(engine), Status(status::Buffering{}));
    auto playing = next_status(engine);
    ASSERT_TRUE(playing && std::holds_alternative<status::Playing>(*playing));
    ASSERT_TRUE(wait_for_samples(cap, 48000 * 2));

    failing->store(true);
    // Nothing is heard while the device is away: the header must not say
    // LIVE over it.
    auto lost = next_status(engine);
    ASSERT_TRUE(lost && std::holds_alternative<status::Error>(*lost));
    EXPECT_TRUE(std::get<status::Error>(*lost).device);
    EXPECT_FALSE(std::get<status::Error>(*lost).message.empty());
    const size_t at_failure = cap.sample_count();
    failing->store(false);
    // Opened again 0.5 s after the failure: the tone goes on into the
    // recording, and the decoder was not held up by a full ring meanwhile.
    ASSERT_TRUE(wait_for_samples(cap, at_failure + 48000 * 2 * 2))
        << "the device was not opened again";
    auto rec = cap.samples();
    auto after = tone::channel(std::span<const float>(rec).last(48000 * 2), 2, 0);
    EXPECT_NEAR(tone::dominant_frequency(after, 48000), 440.0, 2.0);
    EXPECT_NEAR(tone::amplitude(after, 48000, 440.0), 0.5 * 0.7, 0.05);
    EXPECT_EQ(next_status(engine), playing) << "the stream's Playing again once the device is back";
    EXPECT_FALSE(engine.next_status());
}

TEST(AudioEngine, StartsWithoutADeviceAndPlaysOnceOneAppears) {
    testing::TempDir dir;
    const auto config = dir.path() / "alsa.conf";
    std::filesystem::copy_file(testing::write_missing_card_config(dir.path()), config);
    testing::ScopedAlsaConfig scoped(config);
    testing::AudioStreamServer server;
    server.add("/a",
               testing::ServedStream{
                   .body = test::make_media(dir.path(), test::all_media_kinds().front(), 440, 4)});

    auto spawned = AudioEngine::spawn({.wait_for_device = true});
    ASSERT_TRUE(spawned) << spawned.error().message;
    AudioEngine& engine = *spawned;
    EXPECT_EQ(engine.device_rate(), 48000u);
    engine.play(server.url("/a"));
    EXPECT_EQ(next_status(engine), Status(status::Error{"no output device", true}));

    // A device appears (a new file, so ALSA reads its configuration again).
    const auto rec_dir = dir.path() / "rec";
    std::filesystem::create_directory(rec_dir);
    testing::AlsaCapture cap(rec_dir);
    std::filesystem::rename(cap.config_path(), config);
    // The engine tries again after 0.5, 1, 2 and 4 s: within 8 s a Play
    // goes through.
    const auto deadline = Clock::now() + 8s;
    std::optional<Status> answer;
    while (Clock::now() < deadline) {
        engine.play(server.url("/a"));
        answer = next_status(engine);
        if (answer != Status(status::Error{"no output device", true})) break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_EQ(answer, Status(status::Buffering{}));
    auto playing = next_status(engine);
    ASSERT_TRUE(playing && std::holds_alternative<status::Playing>(*playing));
    // Two seconds in, the fade-in is long over: the last second holds the tone.
    ASSERT_TRUE(wait_for_samples(cap, 48000 * 2 * 2));
    auto rec = cap.samples();
    EXPECT_GT(tone::peak(std::span<const float>(rec).last(48000 * 2)), 0.3);
}

TEST(AudioEngine, NoOutputDeviceFailsTheSpawn) {
    testing::TempDir dir;
    testing::ScopedAlsaConfig config(testing::write_missing_card_config(dir.path()));
    auto spawned = AudioEngine::spawn();
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().message, "no output device");
}

}  // namespace
}  // namespace orvane::audio
