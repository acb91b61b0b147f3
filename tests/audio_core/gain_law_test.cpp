/*
 * Drives GainLaw with synthetic block loudness, ten steps to a second, and checks the gain it
 * returns. blocks_of() turns a program of Segments into one value per step; the first test feeds
 * those to step(), checks bounds and rise limits at each step, then compares the recorded gains
 * with ranges at chosen times. The second test feeds the law the same way but reads measured() at
 * the end. No clock is involved, so time is only the number of steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/gain_law.hpp"

namespace orvane::audio {
namespace {

// Minus infinity lies below every finite gate, so these blocks count as silent.
constexpr double kSilence = -std::numeric_limits<double>::infinity();
constexpr double kTarget = -18.0;
constexpr int kStepsPerSecond = 10;

// A stretch of steps of the same block loudness; `alternate` switches to
// the second value every `period` seconds (music with loud and soft parts).
struct Segment {
    double seconds;
    double lufs;
    std::optional<double> alternate = std::nullopt;
    double period = 2.0;
};

// The gain must lie in [lo, hi] after `at` seconds.
struct Expect {
    double at;
    double lo, hi;
};

// `learned` is handed to the constructor as a loudness in LUFS, not as a gain: -28 against the -18
// target gives +10 dB from the start.
struct LawCase {
    std::string name;
    std::optional<double> learned;
    std::vector<Segment> program;
    std::vector<Expect> expect;
    // From this second on the gain varies by at most 0.5 dB: no pumping.
    std::optional<double> steady_from = std::nullopt;
};

// The block loudness of every step of a program.
std::vector<double> blocks_of(const std::vector<Segment>& program) {
    std::vector<double> out;
    for (const Segment& s : program) {
        int steps = static_cast<int>(s.seconds * kStepsPerSecond);
        // With the default period of 2 s this is 20 steps, so steps 0 to 19 take `lufs` and 20 to
        // 39 take `alternate`. It is a divisor below, so a segment with `alternate` needs a period
        // of at least 0.1 s.
        int period = static_cast<int>(s.period * kStepsPerSecond);
        for (int i = 0; i < steps; ++i)
            out.push_back(s.alternate && (i / period) % 2 == 1 ? *s.alternate : s.lufs);
    }
    return out;
}

TEST(GainLaw, LoudnessInGainOutOverTime) {
    // A steady -50 would need +32 dB and a steady 5 would need -23 dB, so those cases end on the
    // limits 12 and -20. The alternating -16 and -24 program has an energy mean of about -18.4,
    // which puts the gain near +0.4 dB.
    const std::vector<LawCase> cases = {
        {"a quiet station is boosted to the target",
         std::nullopt,
         {{20, -30}},
         {{1.0, 0, 0}, {15, 11.5, 12}, {20, 11.5, 12}}},
        {"a loud station is cut to the target", std::nullopt, {{20, -10}}, {{15, -8.5, -7.5}}},
        {"the boost stops at +12 dB", std::nullopt, {{30, -50}}, {{30, 12, 12}}},
        {"the cut stops at -20 dB", std::nullopt, {{30, 5}}, {{30, -20, -20}}},
        {"silence never moves the gain", std::nullopt, {{60, kSilence}}, {{60, 0, 0}}},
        {"silence keeps a learned gain", -28.0, {{60, kSilence}}, {{60, 10, 10}}},
        {"hiss after speech is gated out: no boost into the noise",
         std::nullopt,
         {{20, -24}, {30, -60}},
         {{20, 5.5, 6}, {50, 5.5, 6}}},
        {"a pause in the music holds the gain",
         -20.0,
         {{30, -20}, {10, kSilence}, {20, -20}},
         {{30, 2, 2}, {40, 2, 2}, {60, 2, 2}}},
        {"a learned loudness gives the right gain from the first step",
         -30.0,
         {{1, -30}},
         {{0.1, 12, 12}, {1, 12, 12}}},
        {"a learned loudness that is wrong is corrected as the window fills",
         -24.0,
         {{50, -18}},
         {{5, 3.5, 4.5}, {10, 2.5, 3.5}, {50, 0, 0.5}}},
        {"music with loud and soft parts does not pump",
         -18.4,
         {{60, -16, -24}},
         {{10, -0.5, 0.8}, {30, -0.5, 0.8}, {60, -0.5, 0.8}},
         5.0},
        {"a sudden loud passage is cut within seconds",
         -30.0,
         {{20, -30}, {4, -10}},
         {{20, 12, 12}, {23, -3.0, 1.0}, {24, -3.0, 1.0}}},
        {"after the loud passage the gain returns once it left the window",
         -30.0,
         {{20, -30}, {4, -10}, {80, -30}},
         {{40, -3.0, 1.0}, {104, 11, 12}}},
        {"a program change to louder is followed quickly",
         -30.0,
         {{40, -30}, {80, -14}},
         {{45, -5, 2}, {120, -4.5, -3.5}}},
        {"a program change to quieter waits for the window, then rises slowly",
         -10.0,
         {{40, -10}, {100, -26}},
         {{60, -8, -8}, {140, 7.5, 8}}},
    };
    for (const LawCase& c : cases) {
        SCOPED_TRACE(c.name);
        GainLaw law(kTarget, c.learned);
        std::vector<double> blocks = blocks_of(c.program);
        std::vector<double> gains;  // after each step
        double before = law.gain_db();
        // Read before the step, because the rise limit depends on the state the step starts in.
        bool settled = law.settled();
        for (double block : blocks) {
            double gain = law.step(block);
            // Bounds, and the rise limits: fast only while settling.
            EXPECT_GE(gain, GainLawLimits::kMaxCutDb);
            EXPECT_LE(gain, GainLawLimits::kMaxBoostDb);
            // Per step this is 0.4 dB until the law has settled and 0.1 dB afterwards; the tiny
            // addition absorbs rounding. Only rises are held to it, so a cut may be faster.
            double max_rise = (settled ? 1.0 : 4.0) / kStepsPerSecond + 1e-9;
            EXPECT_LE(gain - before, max_rise) << "step " << gains.size();
            // The negated test makes a block exactly at the gate silent as well, and a NaN too.
            if (!(block > GainLawLimits::kAbsoluteGateLufs)) {
                EXPECT_EQ(gain, before) << "silent step " << gains.size();
            }
            settled = law.settled();
            before = gain;
            gains.push_back(gain);
        }
        for (const Expect& e : c.expect) {
            // The gain after `at` seconds is that of the last step completed by then: 15 s is step
            // 150, index 149. The earliest usable time is 0.1 s, index 0.
            size_t index = static_cast<size_t>(e.at * kStepsPerSecond) - 1;
            ASSERT_LT(index, gains.size());
            EXPECT_GE(gains[index], e.lo - 1e-9) << "at " << e.at << " s";
            EXPECT_LE(gains[index], e.hi + 1e-9) << "at " << e.at << " s";
        }
        if (c.steady_from) {
            auto from = gains.begin() + static_cast<long>(*c.steady_from * kStepsPerSecond);
            auto [lo, hi] = std::minmax_element(from, gains.end());
            EXPECT_LE(*hi - *lo, 0.5);
        }
    }
}

TEST(GainLaw, MeasuresTheGatedLoudnessOfTheWindow) {
    struct Case {
        const char* name;
        std::vector<Segment> program;
        std::optional<double> want;  // LUFS
    };
    // Equal stretches of -20 and -26 average to about -22.04 by energy, not to -23 as plain
    // decibels would. The -35 blocks drop out entirely; counting them would pull -20 down to about
    // -22.9.
    const std::vector<Case> cases = {
        {"nothing heard", {{10, kSilence}}, std::nullopt},
        {"too little heard", {{1, -20}}, std::nullopt},
        {"steady", {{10, -23}}, -23.0},
        {"quiet blocks under the relative gate do not count", {{10, -20}, {10, -35}}, -20.0},
        {"blocks within the gate are energy-averaged", {{10, -20}, {10, -26}}, -22.03},
        {"only the last 40 s count", {{30, -10}, {45, -30}}, -30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GainLaw law(kTarget);
        for (double block : blocks_of(c.program)) law.step(block);
        ASSERT_EQ(law.measured().has_value(), c.want.has_value());
        if (c.want) {
            EXPECT_NEAR(*law.measured(), *c.want, 0.01);
        }
    }
}

}  // namespace
}  // namespace orvane::audio
