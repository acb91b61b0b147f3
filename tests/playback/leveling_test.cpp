// Station leveling through the whole engine: two Icecast mounts carry
// program-like material at very different loudness, the engine plays them
// into the recording device, and ffmpeg's ebur128 filter (a meter that
// shares no code with ours) measures the recording.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/playback/engine_harness.hpp"
#include "tests/support/loudness.hpp"
#include "tests/support/process.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// As sent; decoded, MP3's low-pass takes about 0.7 LU from pink noise, so
// the quiet station needs a boost of about 11 dB (the most is 12).
constexpr double kQuietLufs = -28.0;
constexpr double kLoudLufs = -12.0;
constexpr double kMp3Loss = 0.7;
// And resampling it from 44.1 kHz by linear interpolation about 0.5 more.
constexpr double kResampleLoss = 0.5;
constexpr float kTarget = -18.0f;

class LevelingTest : public EngineHarness {
protected:
    void SetUp() override {
        EngineHarness::SetUp();
        server_.feed({.mount = "/quiet", .graph = program_graph(kQuietLufs)});
        // At the device's rate, so that with leveling off the recording can
        // be held to the stream sample for sample: the resampler's linear
        // interpolation takes about half a LU of pink noise's highs.
        server_.feed({.mount = "/loud", .graph = program_graph(kLoudLufs, 48000)});
    }

    audio::EngineOptions options(audio::LoudnessMode mode) {
        return {.leveling = {mode, kTarget}, .on_loudness = [this](audio::LoudnessReading r) {
                    std::lock_guard lock(mu_);
                    readings_.push_back(std::move(r));
                }};
    }

    // Where the recording is now, in seconds.
    double now_s() const { return static_cast<double>(capture_.sample_count()) / 2.0 / kRate; }

    // Plays `mount` as station `name` until it has played `seconds`; where
    // in the recording it started (s).
    double visit(AudioEngine& engine, const std::string& mount, const std::string& name,
                 std::optional<float> learned, std::chrono::milliseconds seconds) {
        StatusLog log(engine);
        log.all();  // what came before
        const size_t before = log.count<st::Playing>();
        engine.play(audio::Play{server_.url(mount), name, learned});
        EXPECT_TRUE(log.wait_count<st::Playing>(before + 1, 8s)) << log.text();
        const double start = now_s();
        std::this_thread::sleep_for(seconds);
        return start;
    }

    std::optional<audio::LoudnessReading> last_reading(const std::string& station) {
        std::lock_guard lock(mu_);
        for (auto it = readings_.rbegin(); it != readings_.rend(); ++it)
            if (it->station == station) return *it;
        return std::nullopt;
    }

    // The recording as measured, once it holds `until` seconds.
    LoudnessTrace measured(double until) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (now_s() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return measure_raw_f32(capture_.recording_path(), 48000, 2, 0, until);
    }

    std::mutex mu_;
    std::vector<audio::LoudnessReading> readings_;  // guarded by mu_
};

TEST_F(LevelingTest, StationsMeetTheTargetAndALearnedOneFromItsFirstSecond) {
    auto engine = AudioEngine::spawn(options(audio::LoudnessMode::Station));
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    engine->set_volume(1.0f);

    const double quiet = visit(*engine, "/quiet", "q", std::nullopt, 16s);
    const double loud = visit(*engine, "/loud", "l", std::nullopt, 16s);
    // The readings are of the stations as decoded.
    auto learned = last_reading("q");
    ASSERT_TRUE(learned) << "no reading of the quiet station";
    EXPECT_NEAR(learned->lufs, kQuietLufs - kMp3Loss, 0.7);
    auto loud_reading = last_reading("l");
    ASSERT_TRUE(loud_reading) << "no reading of the loud station";
    EXPECT_NEAR(loud_reading->lufs, kLoudLufs - kMp3Loss, 0.7);
    const double again = visit(*engine, "/quiet", "q2", learned->lufs, 8s);
    const double end = now_s();
    engine->stop();

    LoudnessTrace trace = measured(end);
    for (auto [name, at] : {std::pair{"quiet", quiet}, std::pair{"loud", loud}}) {
        auto st = trace.short_term_at(at + 15.0);
        ASSERT_TRUE(st) << name;
        std::printf("%s station after 15 s: %.1f LUFS\n", name, *st);
        EXPECT_NEAR(*st, kTarget, 1.5) << name << " station after 15 s";
    }
    // Learned: at the target from the first second on, without adapting.
    // One whole period of the material's swell from the first second.
    auto first = trace.momentary_mean(again + 1.0, again + 5.0);
    ASSERT_TRUE(first);
    std::printf("learned visit, 1 s to 5 s: %.1f LUFS\n", *first);
    EXPECT_NEAR(*first, kTarget, 1.0) << "learned station in its first seconds";
    for (double t = again + 5.0; t < end - 0.5; t += 0.5) {
        auto st = trace.short_term_at(t);
        ASSERT_TRUE(st);
        EXPECT_NEAR(*st, kTarget, 1.0) << "learned station at " << t - again << " s";
    }
    // Switching never jumps: the short-term loudness moves by at most 3 LU
    // from one 100 ms to the next, from once the first station settled.
    double worst = 0, worst_at = 0;
    for (size_t i = 1; i < trace.points.size(); ++i) {
        const auto& a = trace.points[i - 1];
        const auto& b = trace.points[i];
        if (a.t < quiet + 8.0 || b.t > end - 0.5) continue;
        if (std::abs(b.short_term - a.short_term) > worst) {
            worst = std::abs(b.short_term - a.short_term);
            worst_at = b.t;
        }
    }
    std::printf("largest step of the short-term loudness: %.1f LU; true peak %.1f dBTP\n", worst,
                trace.true_peak_dbfs);
    EXPECT_LE(worst, 3.0) << "a jump at " << worst_at << " s";
    EXPECT_LE(trace.true_peak_dbfs, -1.0);
}

TEST_F(LevelingTest, OffLeavesTheStationAsLoudAsItIs) {
    auto engine = AudioEngine::spawn(options(audio::LoudnessMode::Off));
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    engine->set_volume(1.0f);
    const double loud = visit(*engine, "/loud", "l", -30.0f, 11s);
    const double end = now_s();
    engine->stop();
    LoudnessTrace trace = measured(end);
    // Two whole periods of the material's swell, so where they start does
    // not matter.
    auto heard = trace.momentary_mean(loud + 2.0, loud + 10.0);
    ASSERT_TRUE(heard);
    // The station as ffmpeg decodes it, measured the same way.
    LoudnessTrace source = measure_url(server_.url("/loud"), 9.5);
    auto sent = source.momentary_mean(1.0, 9.0);
    ASSERT_TRUE(sent);
    std::printf("leveling off: heard %.2f LUFS, the stream %.2f LUFS\n", *heard, *sent);
    EXPECT_NEAR(*heard, *sent, 0.3);
    std::lock_guard lock(mu_);
    EXPECT_TRUE(readings_.empty()) << "nothing is measured while leveling is off";
}

TEST_F(LevelingTest, TurningItOnIsHeardAtOnce) {
    auto engine = AudioEngine::spawn(options(audio::LoudnessMode::Off));
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    engine->set_volume(1.0f);
    const auto decoded = static_cast<float>(kQuietLufs - kMp3Loss - kResampleLoss);
    const double start = visit(*engine, "/quiet", "q", decoded, 5s);
    engine->set_leveling({audio::LoudnessMode::Station, kTarget});
    const double on = now_s();
    std::this_thread::sleep_for(5500ms);
    const double end = now_s();
    engine->stop();
    LoudnessTrace trace = measured(end);
    // Whole periods of the material's swell.
    auto off = trace.momentary_mean(start + 0.5, start + 4.5);
    auto leveled = trace.momentary_mean(on + 1.0, on + 5.0);
    ASSERT_TRUE(off && leveled);
    EXPECT_NEAR(*off, decoded, 1.0);
    EXPECT_NEAR(*leveled, kTarget, 1.0);
}

// `orvane play URL` levels by the configuration: the default, and off.
TEST_F(LevelingTest, ThePlayCommandLevelsAsTheConfigurationSays) {
    struct Case {
        const char* config;  // config.toml's text
        double want;         // LUFS heard once settled, before the volume
    };
    // The play command plays at the engine's first volume, 0.7.
    const double volume_db = 20.0 * std::log10(0.7);
    const Case cases[] = {
        {"", kTarget},
        {"loudness = \"off\"\n", kQuietLufs - kMp3Loss - kResampleLoss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TempDir dir;
        AlsaCapture capture(dir.path(), {.rate = 48000, .channels = 2});
        std::filesystem::create_directories(dir / "data");
        std::ofstream(dir / "data" / "config.toml") << c.config;
        auto env = capture.env();
        env["ORVANE_DATA_DIR"] = (dir / "data").string();
        const auto out = dir / "stdout.txt";
        BackgroundProcess player({ORVANE_BINARY, "play", server_.url("/quiet")}, {.env = env}, out);
        // Settled: past the first measurement and the fastest climb.
        const size_t want = static_cast<size_t>(12.0 * 2 * kRate);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (capture.sample_count() < want && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        player.stop(SIGINT);
        ASSERT_GE(capture.sample_count(), want) << read_text(out);
        LoudnessTrace trace = measure_raw_f32(capture.recording_path(), 48000, 2, 0, 12.0);
        auto heard = trace.momentary_mean(8.0, 12.0);
        ASSERT_TRUE(heard) << read_text(out);
        EXPECT_NEAR(*heard, c.want + volume_db, 1.5) << read_text(out);
    }
}

}  // namespace
}  // namespace orvane::testing
