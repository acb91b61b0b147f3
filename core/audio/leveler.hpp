#pragma once
// Station leveling for one stream: its loudness measured (libebur128), the
// gain law's gain applied with a ramp across each 100 ms step, and the
// true-peak limiter after it. Fed in place with interleaved float blocks by
// the thread that decodes the stream; owns no thread.

#include <cstdint>
#include <optional>
#include <span>

#include "core/audio/gain_law.hpp"
#include "core/audio/leveling.hpp"
#include "core/audio/limiter.hpp"
#include "core/audio/loudness_meter.hpp"
#include "core/util/result.hpp"

namespace orvane::audio {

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
    void set_target(double target_lufs) { law_.set_target(target_lufs); }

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
