#pragma once
// Mixing the two slots into one device buffer.

#include <span>

#include "app/audio/ring.hpp"

namespace orvane::audio::output {

// out[i] = volume * (gain0 * a[i] + gain1 * b[i]), where a and b are the next
// samples of each slot's ring. A slot whose gain is 0 or below is not read at
// all (its samples stay for later); a ring holding fewer samples than the
// buffer contributes silence for the rest.
void mix_output(ring::Consumer& slot0, ring::Consumer& slot1, std::span<float> out, float volume,
                float gain0, float gain1);

}  // namespace orvane::audio::output
