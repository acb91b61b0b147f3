#pragma once
// How a station's gain follows its loudness: given the loudness of each
// 100 ms step of its audio, the gain (in dB) that brings it towards the
// target. Pure arithmetic on numbers, so every case is a table of steps.
//
// The law looks at a long window: the gated loudness (BS.1770 gating) of
// the last 40 s of sound, not of silence. A fresh station's gain moves
// quickly until it first reaches what the window asks for; from then on at
// most 1 dB a second, so a song keeps its dynamics and nothing pumps. It
// holds still while the sound is silent or gated out (quiet passages, the
// noise between words), so it never boosts hiss. When the last 3 s play
// more than 6 LU above the target after the gain, it cuts faster: a loud
// advert after quiet talk is brought down in a second or two instead of a
// quarter of a minute. The gain stays between -20 dB and +12 dB.

#include <array>
#include <cstddef>
#include <optional>

namespace orvane::audio {

struct GainLawLimits {
    static constexpr double kStepSeconds = 0.1;       // one loudness reading per step
    static constexpr size_t kWindowSteps = 400;       // 40 s of gated sound
    static constexpr size_t kShortTermSteps = 30;     // 3 s, as EBU short-term loudness
    static constexpr size_t kFirstMeasureSteps = 20;  // 2 s of sound before a first move
    // A learned loudness stands in for this much heard sound, so a visit's
    // first seconds do not pull the gain about while the window fills.
    static constexpr size_t kLearnedSteps = 200;
    static constexpr double kAbsoluteGateLufs = -70.0;
    static constexpr double kRelativeGateLu = -10.0;
    static constexpr double kMaxBoostDb = 12.0;
    static constexpr double kMaxCutDb = -20.0;
    static constexpr double kSettledDbPerSecond = 1.0;
    static constexpr double kSettlingDbPerSecond = 4.0;  // a fresh station, until settled
    static constexpr double kLoudExcessLu = 6.0;         // short-term above target that cuts faster
    static constexpr double kFastCutDbPerSecond = 10.0;
    static constexpr double kSettledWithinDb = 0.5;
};

// The gated loudness of a sliding window of 100 ms steps: each step's
// 400 ms block energy, blocks under the absolute gate left out, the mean of
// those above the relative gate (10 LU under the mean of all kept).
class LoudnessWindow {
public:
    // Adds the block measured at this step; a block under the absolute gate
    // is not kept. Returns whether it was kept.
    bool push(double block_lufs);
    // The gated loudness in LUFS, or nothing before any block was kept.
    std::optional<double> gated() const;
    // The relative gate of the blocks kept (LUFS), or nothing.
    std::optional<double> relative_gate() const;
    size_t kept() const { return count_; }

private:
    std::array<double, GainLawLimits::kWindowSteps> energies_{};
    size_t next_ = 0;
    size_t count_ = 0;
    double sum_ = 0.0;  // of the energies kept, refreshed as the ring wraps
};

class GainLaw {
public:
    // `learned_lufs`: the station's loudness from earlier visits. With it the
    // law starts at the gain it asks for, counts it as 20 s already heard
    // and moves only at the settled rate.
    explicit GainLaw(double target_lufs, std::optional<double> learned_lufs = std::nullopt);

    // Takes the momentary loudness (LUFS, -inf for silence) of the step
    // that just ended; returns the gain in dB for the next step.
    double step(double block_lufs);

    double gain_db() const { return gain_db_; }
    double target() const { return target_; }
    // A new target: the gain moves towards it at the settled rate.
    void set_target(double target_lufs) { target_ = target_lufs; }
    bool settled() const { return settled_; }
    // The station's loudness as measured so far (the window's gated
    // loudness), or nothing before enough sound was heard.
    std::optional<double> measured() const;
    // Seconds of sound (not silence) the measurement rests on.
    double measured_seconds() const;

    // The gain in dB that brings `lufs` to `target`, within the bounds.
    static double wanted_gain(double target_lufs, double lufs);

private:
    // The short-term (3 s) loudness before the gain, silence included.
    double short_term() const;

    LoudnessWindow window_;
    std::array<double, GainLawLimits::kShortTermSteps> recent_{};  // energies
    size_t recent_next_ = 0;
    double target_;
    double gain_db_ = 0.0;
    double heard_steps_ = 0;  // steps of kept sound, all told
    bool settled_ = false;
};

}  // namespace orvane::audio
