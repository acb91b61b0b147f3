#pragma once
// Station leveling for one stream: its loudness measured (libebur128), the
// gain law's gain applied with a ramp across each 100 ms step, and the
// true-peak limiter after it. Fed in place with interleaved float blocks by
// the thread that decodes the stream; owns no thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/audio/gain_law.hpp"
#include "core/audio/limiter.hpp"
#include "core/audio/loudness_meter.hpp"
#include "core/util/result.hpp"

namespace orvane::audio {

// Whether stations are leveled; the names are the configuration's values.
enum class LoudnessMode : uint8_t { Station = 0, Off = 1 };
std::string_view to_name(LoudnessMode mode);
// Exact, case-sensitive "station" or "off"; anything else is an error that
// lists them.
Result<LoudnessMode> loudness_mode_from_name(std::string_view name);

// The target loudness: its default and the range a setting may take.
inline constexpr float kDefaultLoudnessTarget = -18.0f;
inline constexpr float kMinLoudnessTarget = -30.0f;
inline constexpr float kMaxLoudnessTarget = -10.0f;
// The target within the range; a value that is not a number is the default.
float clamp_loudness_target(float lufs);

struct Leveling {
    LoudnessMode mode = LoudnessMode::Station;
    float target_lufs = kDefaultLoudnessTarget;
    bool operator==(const Leveling&) const = default;
};

class Leveler {
public:
    // `learned_lufs`: the station's loudness from earlier visits, if known.
    static Result<Leveler> make(uint16_t channels, uint32_t rate, double target_lufs,
                                std::optional<double> learned_lufs = std::nullopt);

    // Measures, levels and limits whole frames in place. The output lags
    // the input by latency() frames (the limiter's look-ahead).
    void process(std::span<float> interleaved);
    size_t latency() const { return limiter_.latency(); }
    const GainLaw& law() const { return law_; }

private:
    Leveler(LoudnessMeter meter, GainLaw law, TruePeakLimiter limiter);

    LoudnessMeter meter_;
    GainLaw law_;
    TruePeakLimiter limiter_;
    size_t step_frames_;  // frames per step of the law
    size_t step_done_ = 0;
    float gain_from_;  // linear gain at the start of the step
    float gain_to_;    // and at its end
};

}  // namespace orvane::audio
