// Leveling as a decode thread runs it: untouched samples while it is off,
// the readings it sends and when, a learned loudness heard from the first
// block, and a setting changed while the station plays.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/audio/slot/slot_leveling.hpp"
#include "core/audio/loudness_meter.hpp"

namespace orvane::audio::slot {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint16_t kChannels = 2;
constexpr size_t kBlock = 1152 * kChannels;  // as a decoder hands them over

// Steady noise at `seconds`, scaled by `amplitude`.
std::vector<float> noise(double seconds, float amplitude) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> out(static_cast<size_t>(seconds * kRate) * kChannels);
    for (float& s : out) s = amplitude * u(rng);
    return out;
}

// The loudness (LUFS) of interleaved stereo, by libebur128's own
// integrated measurement.
double loudness(const std::vector<float>& s, size_t from = 0) {
    ebur128_state* st = ebur128_init(kChannels, kRate, EBUR128_MODE_I);
    ebur128_add_frames_float(st, s.data() + from, (s.size() - from) / kChannels);
    double out = 0;
    ebur128_loudness_global(st, &out);
    ebur128_destroy(&st);
    return out;
}

struct Played {
    std::vector<float> out;
    std::vector<LoudnessReading> readings;
};

Played play(SharedLeveling setting, std::optional<float> learned, std::vector<float> in) {
    Played run;
    {
        SlotLeveling level("st", std::move(setting), learned, kRate, kChannels,
                           [&](LoudnessReading r) { run.readings.push_back(std::move(r)); });
        for (size_t at = 0; at < in.size(); at += kBlock) {
            std::span<float> block(in.data() + at, std::min(kBlock, in.size() - at));
            level.process(block);
        }
    }
    run.out = std::move(in);
    return run;
}

TEST(SlotLeveling, OffLeavesEverySampleAsItWasAndMeasuresNothing) {
    const auto in = noise(12, 0.05f);
    for (SharedLeveling setting :
         {SharedLeveling{}, std::make_shared<LevelingCell>(Leveling{LoudnessMode::Off, -18.0f})}) {
        Played run = play(setting, -30.0f, in);
        EXPECT_EQ(run.out, in);
        EXPECT_TRUE(run.readings.empty());
    }
}

TEST(SlotLeveling, ReadingsAfterTenSecondsThenEveryThirtyAndOnceAtTheEnd) {
    const auto in = noise(75, 0.08f);
    const double source = loudness(in);
    Played run = play(std::make_shared<LevelingCell>(Leveling{}), std::nullopt, in);
    ASSERT_EQ(run.readings.size(), 4u);  // at 10 s, 40 s, 70 s and the end
    const float want_seconds[] = {10.0f, 40.0f, 70.0f, 75.0f};
    for (size_t i = 0; i < run.readings.size(); ++i) {
        const LoudnessReading& r = run.readings[i];
        EXPECT_EQ(r.station, "st");
        EXPECT_NEAR(r.seconds, want_seconds[i], 0.2) << i;
        EXPECT_NEAR(r.lufs, source, 0.5) << i;
    }
    // Brought to the target once settled.
    EXPECT_NEAR(loudness(run.out, static_cast<size_t>(30 * kRate) * kChannels), -18.0, 0.5);
}

TEST(SlotLeveling, ALearnedStationIsAtTheTargetFromItsFirstBlock) {
    const auto in = noise(2, 0.08f);
    const double source = loudness(in);
    Played run = play(std::make_shared<LevelingCell>(Leveling{}), static_cast<float>(source), in);
    EXPECT_NEAR(loudness(run.out), -18.0, 0.3);
    EXPECT_TRUE(run.readings.empty()) << "too little heard to be worth a reading";
}

TEST(SlotLeveling, ASettingChangedWhilePlayingIsHeardAtOnce) {
    auto setting = std::make_shared<LevelingCell>(Leveling{LoudnessMode::Off, -18.0f});
    auto in = noise(4, 0.08f);
    const double source = loudness(in);
    std::vector<float> out;
    SlotLeveling level("st", setting, static_cast<float>(source), kRate, kChannels, {});
    auto feed = [&](double seconds) {
        std::vector<float> part = noise(seconds, 0.08f);
        for (size_t at = 0; at < part.size(); at += kBlock)
            level.process(std::span(part).subspan(at, std::min(kBlock, part.size() - at)));
        return part;
    };
    EXPECT_NEAR(loudness(feed(2)), source, 0.3) << "off";
    setting->store({LoudnessMode::Station, -24.0f});
    EXPECT_NEAR(loudness(feed(2)), -24.0, 0.5) << "on, at its target";
    setting->store({LoudnessMode::Station, -23.0f});
    // A new target is reached at the settled pace, 1 dB a second.
    auto later = feed(3);
    EXPECT_NEAR(loudness(later, static_cast<size_t>(2 * kRate) * kChannels), -23.0, 0.5);
}

}  // namespace
}  // namespace orvane::audio::slot
