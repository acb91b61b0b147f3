/*
 * Keeps one generator per thread, seeded from two std::random_device draws, so threads share no
 * state and need no lock.
 */
#include "app/tui/rng.hpp"

#include <random>

namespace orvane::tui::rng {

namespace {

uint64_t fresh_seed() {
    std::random_device dev;
    return (static_cast<uint64_t>(dev()) << 32) ^ dev();
}

}  // namespace

WyRand& thread_rng() {
    thread_local WyRand rng(fresh_seed());
    return rng;
}

void seed_thread_rng(uint64_t seed) { thread_rng() = WyRand(seed); }

}  // namespace orvane::tui::rng
