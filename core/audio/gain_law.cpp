#include "core/audio/gain_law.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/audio/loudness_meter.hpp"

namespace orvane::audio {

using L = GainLawLimits;

bool LoudnessWindow::push(double block_lufs) {
    if (!(block_lufs > L::kAbsoluteGateLufs)) return false;
    double energy = lufs_to_energy(block_lufs);
    if (count_ == energies_.size()) sum_ -= energies_[next_];
    energies_[next_] = energy;
    sum_ += energy;
    next_ = (next_ + 1) % energies_.size();
    count_ = std::min(count_ + 1, energies_.size());
    // A running sum of doubles drifts by a rounding error per step: summed
    // afresh once a lap it stays exact for any length of play.
    if (next_ == 0) sum_ = std::accumulate(energies_.begin(), energies_.end(), 0.0);
    return true;
}

std::optional<double> LoudnessWindow::relative_gate() const {
    if (count_ == 0) return std::nullopt;
    return energy_to_lufs(sum_ / static_cast<double>(count_)) + L::kRelativeGateLu;
}

std::optional<double> LoudnessWindow::gated() const {
    auto gate = relative_gate();
    if (!gate) return std::nullopt;
    double gate_energy = lufs_to_energy(*gate);
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < count_; ++i) {
        if (energies_[i] > gate_energy) {
            sum += energies_[i];
            ++n;
        }
    }
    if (n == 0) return std::nullopt;
    return energy_to_lufs(sum / static_cast<double>(n));
}

GainLaw::GainLaw(double target_lufs, std::optional<double> learned_lufs) : target_(target_lufs) {
    if (learned_lufs && std::isfinite(*learned_lufs)) {
        gain_db_ = wanted_gain(target_, *learned_lufs);
        settled_ = true;
        for (size_t i = 0; i < L::kLearnedSteps; ++i) window_.push(*learned_lufs);
    }
}

double GainLaw::wanted_gain(double target_lufs, double lufs) {
    return std::clamp(target_lufs - lufs, L::kMaxCutDb, L::kMaxBoostDb);
}

double GainLaw::short_term() const {
    double sum = std::accumulate(recent_.begin(), recent_.end(), 0.0);
    return energy_to_lufs(sum / static_cast<double>(recent_.size()));
}

double GainLaw::step(double block_lufs) {
    recent_[recent_next_] = lufs_to_energy(block_lufs);
    recent_next_ = (recent_next_ + 1) % recent_.size();

    // Under the relative gate of what came before: a pause, a quiet
    // passage, background noise. Measured against the window before this
    // block joins it, so a fade into silence never lowers the gate under
    // itself.
    auto gate = window_.relative_gate();
    bool gated_out = !(block_lufs > L::kAbsoluteGateLufs) || (gate && block_lufs <= *gate);
    if (window_.push(block_lufs)) heard_steps_ += 1;
    if (gated_out || window_.kept() < L::kFirstMeasureSteps) return gain_db_;

    double loudness = window_.gated().value_or(block_lufs);
    double wanted = wanted_gain(target_, loudness);
    double rate = settled_ ? L::kSettledDbPerSecond : L::kSettlingDbPerSecond;
    double max_move = rate * L::kStepSeconds;
    double next = gain_db_ + std::clamp(wanted - gain_db_, -max_move, max_move);

    // Far too loud for the last seconds: come down faster, to no further
    // than the excess allowed.
    double heard = short_term() + next;
    if (heard > target_ + L::kLoudExcessLu) {
        double cap = target_ + L::kLoudExcessLu - short_term();
        double fastest = gain_db_ - L::kFastCutDbPerSecond * L::kStepSeconds;
        next = std::min(next, std::max(cap, fastest));
    }
    gain_db_ = std::clamp(next, L::kMaxCutDb, L::kMaxBoostDb);
    if (std::abs(wanted - gain_db_) <= L::kSettledWithinDb) settled_ = true;
    return gain_db_;
}

std::optional<double> GainLaw::measured() const {
    if (window_.kept() < L::kFirstMeasureSteps) return std::nullopt;
    return window_.gated();
}

double GainLaw::measured_seconds() const { return heard_steps_ * L::kStepSeconds; }

}  // namespace orvane::audio
