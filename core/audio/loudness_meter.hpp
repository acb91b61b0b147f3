#pragma once
// Loudness to ITU-R BS.1770 (EBU R128) of interleaved float audio, measured
// by libebur128: K-weighting, channel weights and the 400 ms momentary
// blocks. A plain value owned by one thread (the one that feeds it).

#include <ebur128.h>

#include <cstdint>
#include <memory>
#include <span>

#include "core/util/result.hpp"

namespace orvane::audio {

class LoudnessMeter {
public:
    // A meter for `channels` interleaved channels at `rate` Hz. Fails for a
    // layout libebur128 refuses (no channels, a rate it cannot filter).
    static Result<LoudnessMeter> make(uint16_t channels, uint32_t rate);

    LoudnessMeter(LoudnessMeter&&) noexcept = default;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept = default;
    ~LoudnessMeter() = default;

    // Feeds whole frames (a trailing partial frame is ignored).
    void add(std::span<const float> interleaved);
    // The loudness of the last 400 ms in LUFS; minus infinity for digital
    // silence or before anything was fed.
    double momentary() const;

    uint16_t channels() const { return channels_; }
    uint32_t rate() const { return rate_; }

    struct Destroy {
        void operator()(ebur128_state* state) const;
    };

private:
    LoudnessMeter(std::unique_ptr<ebur128_state, Destroy> state, uint16_t channels, uint32_t rate)
        : state_(std::move(state)), channels_(channels), rate_(rate) {}

    std::unique_ptr<ebur128_state, Destroy> state_;
    uint16_t channels_ = 0;
    uint32_t rate_ = 0;
};

// Energy (mean square after weighting) to LUFS and back, as BS.1770 defines
// the block loudness: -0.691 + 10 log10(energy).
double energy_to_lufs(double energy);
double lufs_to_energy(double lufs);

}  // namespace orvane::audio
