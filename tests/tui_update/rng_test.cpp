// The shuffle generator: bounded draws stay in range, cover the range evenly
// and repeat for a given seed.

#include <gtest/gtest.h>

#include <vector>

#include "app/tui/rng.hpp"

namespace orvane::tui::rng {
namespace {

TEST(WyRand, BelowStaysInRangeForAwkwardBounds) {
    WyRand r(7);
    for (uint64_t n : {1ull, 2ull, 3ull, 7ull, 1000ull, (1ull << 63) + 1, ~0ull}) {
        for (int i = 0; i < 1000; ++i) ASSERT_LT(r.below(n), n) << n;
    }
    EXPECT_EQ(r.below(0), 0u);
}

TEST(WyRand, SameSeedSameSequence) {
    WyRand a(123), b(123), c(124);
    bool differs = false;
    for (int i = 0; i < 16; ++i) {
        uint64_t x = a.next();
        EXPECT_EQ(x, b.next());
        differs |= x != c.next();
    }
    EXPECT_TRUE(differs);
}

TEST(WyRand, DrawsCoverTheRangeEvenly) {
    // 60,000 draws over 6 values: each should get 10,000; a fault such as an
    // off-by-one or a stuck bit would miss by thousands.
    WyRand r(2024);
    std::vector<int> counts(6);
    for (int i = 0; i < 60000; ++i) ++counts[r.below(6)];
    for (int c : counts) {
        EXPECT_GT(c, 9400);
        EXPECT_LT(c, 10600);
    }
}

TEST(WyRand, ThreadGeneratorCanBeSeeded) {
    seed_thread_rng(5);
    uint64_t first = thread_rng().next();
    seed_thread_rng(5);
    EXPECT_EQ(thread_rng().next(), first);
}

}  // namespace
}  // namespace orvane::tui::rng
