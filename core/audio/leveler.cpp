/*
 * Levels audio in steps of step_frames_ frames, whatever block sizes process is given. Each chunk
 * is measured, then scaled along a straight ramp from gain_from_ to gain_to_; a full step asks the
 * law for the next end gain. The limiter runs last, over the whole block, so it sees the gain
 * already applied.
 */
#include "core/audio/leveler.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::audio {

namespace {

float db_to_gain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

Result<Leveler> Leveler::make(uint16_t channels, uint32_t rate, double target_lufs,
                              std::optional<double> learned_lufs) {
    ORVANE_TRY_ASSIGN(LoudnessMeter meter, LoudnessMeter::make(channels, rate));
    return Leveler(std::move(meter), GainLaw(target_lufs, learned_lufs),
                   TruePeakLimiter(channels, rate));
}

// Both gains start equal, so the first step is flat. A step has at least one frame, since process
// divides by its length.
Leveler::Leveler(LoudnessMeter meter, GainLaw law, TruePeakLimiter limiter)
    : meter_(std::move(meter)),
      law_(law),
      limiter_(std::move(limiter)),
      step_frames_(
          std::max<size_t>(1, static_cast<size_t>(meter_.rate() * GainLawLimits::kStepSeconds))),
      gain_from_(db_to_gain(law_.gain_db())),
      gain_to_(gain_from_) {}

void Leveler::process(std::span<float> interleaved) {
    const size_t channels = meter_.channels();
    const size_t frames = interleaved.size() / channels;
    for (size_t done = 0; done < frames;) {
        // A chunk never crosses a step boundary, so one slope holds for all of it.
        size_t n = std::min(frames - done, step_frames_ - step_done_);
        std::span<float> chunk = interleaved.subspan(done * channels, n * channels);
        meter_.add(chunk);  // the station's own loudness, before the gain
        const float slope = (gain_to_ - gain_from_) / static_cast<float>(step_frames_);
        // The ramp resumes from step_done_, so a block that ends mid-step causes no jump.
        float gain = gain_from_ + slope * static_cast<float>(step_done_);
        for (size_t f = 0; f < n; ++f, gain += slope)
            for (size_t c = 0; c < channels; ++c) chunk[f * channels + c] *= gain;
        done += n;
        step_done_ += n;
        if (step_done_ == step_frames_) {
            step_done_ = 0;
            // The new ramp starts where the old one ended, which keeps the gain continuous.
            gain_from_ = gain_to_;
            gain_to_ = db_to_gain(law_.step(meter_.momentary()));
        }
    }
    limiter_.process(interleaved.first(frames * channels));
}

}  // namespace orvane::audio
