#include "app/audio/output.hpp"

#include <algorithm>
#include <vector>

namespace orvane::audio::output {
namespace {

// Scratch buffers of the output thread, kept between calls so the callback
// allocates only when a buffer grows.
thread_local std::vector<float> t_a;
thread_local std::vector<float> t_b;

void take(ring::Consumer& slot, float gain, std::vector<float>& buf, size_t n) {
    buf.assign(n, 0.0f);
    if (gain > 0.0f) slot.read(buf);
}

}  // namespace

void mix_output(ring::Consumer& slot0, ring::Consumer& slot1, std::span<float> out, float volume,
                float gain0, float gain1) {
    const size_t n = out.size();
    take(slot0, gain0, t_a, n);
    take(slot1, gain1, t_b, n);
    for (size_t i = 0; i < n; ++i) out[i] = volume * (gain0 * t_a[i] + gain1 * t_b[i]);
}

}  // namespace orvane::audio::output
