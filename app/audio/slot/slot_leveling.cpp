/*
 * Puts a station's samples through a leveler that is made on the first block that needs it,
 * following the shared setting block by block. After each levelled block the measured loudness is
 * offered to the report sink, and the destructor makes one last attempt.
 */
#include "app/audio/slot/slot_leveling.hpp"

#include <cmath>

#include "app/log/logger.hpp"

namespace orvane::audio::slot {

SlotLeveling::SlotLeveling(std::string station, SharedLeveling setting,
                           std::optional<float> learned_lufs, uint32_t rate, uint16_t channels,
                           LoudnessSink report)
    : station_(std::move(station)),
      setting_(std::move(setting)),
      learned_(learned_lufs),
      rate_(rate),
      channels_(channels),
      report_(std::move(report)) {}

SlotLeveling::~SlotLeveling() { report_if_due(true); }

void SlotLeveling::process(std::span<float> interleaved) {
    if (!setting_ || failed_) return;
    const Leveling now = setting_->load();
    if (now.mode == LoudnessMode::Off) return;
    if (!leveler_) {
        auto made = Leveler::make(channels_, rate_, now.target_lufs,
                                  learned_ ? std::optional<double>(*learned_) : std::nullopt);
        if (!made) {
            failed_ = true;
            logger::log("leveling off for this station: " + made.error().message);
            return;
        }
        leveler_.emplace(std::move(*made));
    }
    // A target changed while playing is given to the leveler already made.
    if (leveler_->law().target() != now.target_lufs) leveler_->set_target(now.target_lufs);
    leveler_->process(interleaved);
    report_if_due(false);
}

// Readings fall due at about 10 s heard, then 40 s, then 70 s. A slot closed at 55 s reports once
// more, as 55 is past 40; one closed at 8 s reports nothing.
void SlotLeveling::report_if_due(bool last) {
    if (!leveler_ || !report_) return;
    const GainLaw& law = leveler_->law();
    const double heard = law.measured_seconds();
    const double due = reported_at_ == 0.0 ? kFirstReadingSeconds : kReadingEverySeconds;
    const bool enough =
        last ? heard >= kFirstReadingSeconds && heard > reported_at_ : heard - reported_at_ >= due;
    if (!enough) return;
    auto lufs = law.measured();
    // Leaving before reported_at_ moves keeps the reading due, so the next block tries again.
    if (!lufs || !std::isfinite(*lufs)) return;
    reported_at_ = heard;
    report_(LoudnessReading{station_, static_cast<float>(*lufs), static_cast<float>(heard)});
}

}  // namespace orvane::audio::slot
