#include "core/audio/loudness_meter.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace orvane::audio {

void LoudnessMeter::Destroy::operator()(ebur128_state* state) const { ebur128_destroy(&state); }

Result<LoudnessMeter> LoudnessMeter::make(uint16_t channels, uint32_t rate) {
    // Momentary loudness only: the longer windows and their gating are the
    // gain law's own (it needs a sliding window, libebur128 integrates from
    // the start), so libebur128 keeps no block history that grows.
    ebur128_state* raw =
        channels == 0 || rate == 0 ? nullptr : ebur128_init(channels, rate, EBUR128_MODE_M);
    if (raw == nullptr)
        return Error("cannot measure loudness of " + std::to_string(channels) + " channels at " +
                     std::to_string(rate) + " Hz");
    return LoudnessMeter(std::unique_ptr<ebur128_state, Destroy>(raw), channels, rate);
}

void LoudnessMeter::add(std::span<const float> interleaved) {
    size_t frames = interleaved.size() / channels_;
    if (frames > 0) ebur128_add_frames_float(state_.get(), interleaved.data(), frames);
}

double LoudnessMeter::momentary() const {
    double out = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_momentary(state_.get(), &out) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return out;
}

double energy_to_lufs(double energy) {
    if (!(energy > 0.0)) return -std::numeric_limits<double>::infinity();
    return -0.691 + 10.0 * std::log10(energy);
}

double lufs_to_energy(double lufs) {
    if (!std::isfinite(lufs)) return lufs > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return std::pow(10.0, (lufs + 0.691) / 10.0);
}

}  // namespace orvane::audio
