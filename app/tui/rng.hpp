#pragma once
// A small, fast pseudo-random generator (wyrand) with an unbiased bounded draw,
// for picking a random station. Not for anything that needs secrecy.

#include <cstdint>

namespace orvane::tui::rng {

class WyRand {
public:
    explicit WyRand(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        state_ += 0xa0761d6478bd642fULL;
        __uint128_t t = static_cast<__uint128_t>(state_) * (state_ ^ 0xe7037ed1a0b428dbULL);
        return static_cast<uint64_t>(t >> 64) ^ static_cast<uint64_t>(t);
    }

    // Uniform in [0, n) for n > 0 (0 for n == 0): the high word of a 64x64
    // multiply, redrawing the few values that would favour low results.
    uint64_t below(uint64_t n) {
        if (n == 0) return 0;
        __uint128_t m = static_cast<__uint128_t>(next()) * n;
        auto low = static_cast<uint64_t>(m);
        if (low < n) {
            const uint64_t threshold = (0 - n) % n;  // 2^64 mod n
            while (low < threshold) {
                m = static_cast<__uint128_t>(next()) * n;
                low = static_cast<uint64_t>(m);
            }
        }
        return static_cast<uint64_t>(m >> 64);
    }

private:
    uint64_t state_;
};

// The calling thread's generator, seeded on first use from std::random_device.
WyRand& thread_rng();
// Re-seeds the calling thread's generator (tests use it for a known sequence).
void seed_thread_rng(uint64_t seed);

}  // namespace orvane::tui::rng
