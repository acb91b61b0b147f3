/*
 * Checks the loudness meter, true-peak limiter, leveler and loudness-target clamp, mostly on
 * generated stereo sound. program() makes noise at a known loudness, in_blocks() runs sound
 * through a processor in place, and measure() or a sample-by-sample comparison judges the result.
 * The processors carry state from block to block, so each signal gets a fresh one. The limiter's
 * output lags its input, so comparisons with the source are shifted by latency() frames.
 */
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "core/audio/leveler.hpp"
#include "core/audio/limiter.hpp"
#include "core/audio/loudness_meter.hpp"

namespace orvane::audio {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint16_t kChannels = 2;
using Floats = std::vector<float>;

// Integrated loudness and true peak (dBTP) of interleaved stereo, measured
// by libebur128's own integrated and true-peak modes: a meter independent
// of the code under test.
struct Measured {
    double lufs;
    double true_peak_db;
};
// skip_frames leaves out a settling stretch at the start. It must not exceed the frames in
// samples, or the unsigned subtraction below wraps to a huge count.
Measured measure(const Floats& samples, size_t skip_frames = 0) {
    ebur128_state* st = ebur128_init(kChannels, kRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    // The library counts frames while the vector counts floats: skipping 48000 frames moves the
    // pointer by 96000 floats.
    ebur128_add_frames_float(st, samples.data() + skip_frames * kChannels,
                             samples.size() / kChannels - skip_frames);
    Measured m{};
    ebur128_loudness_global(st, &m.lufs);
    // Peaks come back per channel as linear values, so the higher one is kept and then turned into
    // dB: 1.0 is 0 dBTP, 0.5 about -6. Silence gives minus infinity, which still satisfies an
    // upper bound.
    double peak = 0;
    for (unsigned c = 0; c < kChannels; ++c) {
        double p = 0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    m.true_peak_db = 20 * std::log10(peak);
    ebur128_destroy(&st);
    return m;
}

// Pink noise (Paul Kellet's filter) whose level swells and falls by up to
// 8 dB over a few seconds, like program material, scaled to `lufs`.
Floats program(double seconds, double lufs, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> white(0.0f, 1.0f);
    size_t frames = static_cast<size_t>(seconds * kRate);
    Floats out(frames * kChannels);
    float b[7] = {};
    for (size_t f = 0; f < frames; ++f) {
        float w = white(rng);
        b[0] = 0.99886f * b[0] + w * 0.0555179f;
        b[1] = 0.99332f * b[1] + w * 0.0750759f;
        b[2] = 0.96900f * b[2] + w * 0.1538520f;
        b[3] = 0.86650f * b[3] + w * 0.3104856f;
        b[4] = 0.55000f * b[4] + w * 0.5329522f;
        b[5] = -0.7616f * b[5] - w * 0.0168980f;
        // b[6] still holds the previous frame's noise here and is refreshed on the next line.
        // Swapping the two would lose that one-frame delay.
        float pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f;
        b[6] = w * 0.115926f;
        double t = static_cast<double>(f) / kRate;
        // The level runs from 0 dB at sin = -1 down to -8 dB at sin = 1 and starts at -4 dB, a
        // factor of about 0.63. One swell takes 2 * pi / 1.7, about 3.7 s.
        float swell = static_cast<float>(std::pow(10.0, -4.0 * (1 + std::sin(t * 1.7)) / 20.0));
        out[f * 2] = out[f * 2 + 1] = pink * swell;
    }
    // A constant gain shifts loudness by the same number of dB, so one measurement is enough:
    // noise at -20 LUFS wanted at -30 is multiplied by 10^(-10/20), about 0.316.
    double gain = std::pow(10.0, (lufs - measure(out).lufs) / 20.0);
    for (float& s : out) s = static_cast<float>(s * gain);
    return out;
}

// Runs `samples` through `fn` in blocks of 1152 frames (an MP3 frame), as
// a decoder hands them over.
void in_blocks(Floats& samples, const std::function<void(std::span<float>)>& fn) {
    // Counted in floats, 2304, so a block boundary never splits a stereo frame. The last block may
    // be shorter: 192000 floats make 83 full blocks and one of 768.
    constexpr size_t kBlock = 1152 * kChannels;
    for (size_t i = 0; i < samples.size(); i += kBlock)
        fn(std::span<float>(samples).subspan(i, std::min(kBlock, samples.size() - i)));
}

TEST(LoudnessMeter, MeasuresASineAsBs1770Does) {
    // A 997 Hz sine of peak 0.1 in both channels: -20 dBFS RMS-3 per
    // channel, two channels: -20 LUFS (within the K filter's 0.1 dB).
    auto meter = LoudnessMeter::make(2, kRate);
    ASSERT_TRUE(meter);
    // Half a second, enough to fill the 400 ms window of a momentary reading. Each channel has a
    // mean square of 0.005; the two add up to 0.01, which is -20 dB.
    Floats sine(kRate / 2 * 2);
    for (size_t f = 0; f < sine.size() / 2; ++f)
        sine[f * 2] = sine[f * 2 + 1] =
            0.1f * static_cast<float>(std::sin(2 * M_PI * 997 * f / kRate));
    sine.push_back(1.0f);  // a trailing half frame is ignored
    meter->add(sine);
    EXPECT_NEAR(meter->momentary(), -20.0, 0.1);

    // With nothing added there is no finite loudness to report.
    auto silent = LoudnessMeter::make(2, kRate);
    ASSERT_TRUE(silent);
    EXPECT_TRUE(std::isinf(silent->momentary()));
    EXPECT_FALSE(LoudnessMeter::make(0, kRate));
    EXPECT_FALSE(LoudnessMeter::make(2, 0));
}

TEST(TruePeakLimiter, KeepsTruePeaksUnderTheCeiling) {
    struct Case {
        const char* name;
        std::function<float(size_t frame, unsigned channel)> signal;
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Floats noise(kRate * 3);
    for (float& s : noise) s = uniform(rng);
    const std::vector<Case> cases = {
        {"white noise 12 dB over full scale",
         [&](size_t f, unsigned c) { return 4 * noise[(f * 2 + c) % noise.size()]; }},
        {"a 15 kHz sine whose peaks fall between samples",
         [](size_t f, unsigned) {
             // At 5/16 of a cycle per sample, the half-sample offset keeps samples at least 1/32
             // of a cycle away from a crest. The largest is about 1.47 while the wave itself
             // reaches 1.5, so a limiter that looked at samples alone would read the peak too low.
             return 1.5f * static_cast<float>(std::sin(2 * M_PI * 15000 * (f + 0.5) / kRate));
         }},
        {"lone clicks in silence",
         [](size_t f, unsigned) { return f % 4800 == 100 ? 3.0f : 0.0f; }},
        {"a square wave", [](size_t f, unsigned) { return (f / 50) % 2 ? 2.0f : -2.0f; }},
        {"a loud burst after quiet",
         [&](size_t f, unsigned c) {
             // The noise repeats after 72000 frames. Its length is even, so the wrap keeps left
             // and right apart. The level jumps sixtyfold at frame 48000.
             float n = noise[(f * 2 + c) % noise.size()];
             return f < kRate ? 0.05f * n : 3 * n;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Floats samples(kRate * 2 * kChannels);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = c.signal(i / 2, i % 2);
        TruePeakLimiter limiter(kChannels, kRate);
        in_blocks(samples, [&](std::span<float> b) { limiter.process(b); });
        EXPECT_LE(measure(samples).true_peak_db, TruePeakLimiter::kCeilingDbtp);
    }
}

TEST(TruePeakLimiter, LeavesQuietSoundUntouchedButDelayed) {
    Floats in = program(3, -24);
    Floats out = in;
    TruePeakLimiter limiter(kChannels, kRate);
    in_blocks(out, [&](std::span<float> b) { limiter.process(b); });
    // Counted in floats here, to shift interleaved samples directly. It must be above zero, or the
    // silence loop below would check nothing.
    size_t lag = limiter.latency() * kChannels;
    ASSERT_GT(lag, 0u);
    for (size_t i = 0; i < lag; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // Exact equality: below the ceiling the gain has to be exactly 1, not merely close to it.
    for (size_t i = lag; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - lag]) << i;
}

TEST(TruePeakLimiter, OnlyTouchesTheSamplesAroundAPeak) {
    // One loud click in a quiet tone: the gain dips for the look-ahead and
    // the release around it, and the tone a second later is as it was.
    Floats in(kRate * 2 * kChannels);
    for (size_t f = 0; f < kRate * 2; ++f)
        in[f * 2] = in[f * 2 + 1] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * f / kRate));
    // Frame 24000, left channel only.
    in[kRate / 2 * 2] = 2.0f;
    Floats out = in;
    TruePeakLimiter limiter(kChannels, kRate);
    in_blocks(out, [&](std::span<float> b) { limiter.process(b); });
    size_t lag = limiter.latency();
    EXPECT_EQ(out[(kRate / 4 + lag) * 2], in[kRate / 4 * 2]);          // before it
    EXPECT_EQ(out[(kRate * 3 / 2 + lag) * 2], in[kRate * 3 / 2 * 2]);  // a second after
    // lag counts frames in this test, so the sum is doubled to index the left channel. The click
    // of 2.0 must come out at no more than 0.85, a gain of 0.425 or less.
    EXPECT_LE(std::abs(out[(kRate / 2 + lag) * 2]), 0.85f);
}

// source_lufs is both the loudness of the generated input and the value the leveler should end up
// measuring. An empty learned means it starts with no earlier measurement.
struct LevelCase {
    const char* name;
    double source_lufs;
    std::optional<double> learned;
    double from_seconds;  // measured from here to the end
    double tolerance_lu;
};

TEST(Leveler, BringsProgramToTheTargetWithoutOvers) {
    const std::vector<LevelCase> cases = {
        {"quiet station after 15 s", -30, std::nullopt, 15, 1.0},
        {"loud station after 15 s", -10, std::nullopt, 15, 1.0},
        {"learned quiet station from the first second", -30, -30.0, 1, 0.7},
        {"learned loud station from the first second", -10, -10.0, 1, 0.7},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra 10 s is the stretch that gets measured, so the cases last 25 s or 11 s.
        Floats samples = program(c.from_seconds + 10, c.source_lufs);
        auto leveler = Leveler::make(kChannels, kRate, -18.0, c.learned);
        ASSERT_TRUE(leveler);
        in_blocks(samples, [&](std::span<float> b) { leveler->process(b); });
        Measured after = measure(samples, static_cast<size_t>(c.from_seconds * kRate));
        EXPECT_NEAR(after.lufs, -18.0, c.tolerance_lu);
        // Peaks are checked over the whole output, including the settling time that the loudness
        // check skips.
        EXPECT_LE(measure(samples).true_peak_db, TruePeakLimiter::kCeilingDbtp);
        ASSERT_TRUE(leveler->law().measured());
        // The law reports the loudness of the source, not of the levelled output: about -30 for
        // the quiet station, although it now plays at -18.
        EXPECT_NEAR(*leveler->law().measured(), c.source_lufs, 1.0);
    }
}

TEST(LoudnessTarget, StaysInItsRange) {
    EXPECT_EQ(clamp_loudness_target(-50.0f), kMinLoudnessTarget);
    EXPECT_EQ(clamp_loudness_target(0.0f), kMaxLoudnessTarget);
    // NaN compares false with both bounds, so it needs an answer of its own.
    EXPECT_EQ(clamp_loudness_target(std::nanf("")), kDefaultLoudnessTarget);
    EXPECT_EQ(clamp_loudness_target(-23.0f), -23.0f);
}

}  // namespace
}  // namespace orvane::audio
