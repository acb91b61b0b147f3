// Mixing the two slot rings into a device buffer.

#include <gtest/gtest.h>

#include "app/audio/mix/mixer.hpp"

namespace orvane::audio::output {
namespace {

// Each wanted sample is volume times the sum of gain times sample over both slots, a missing
// sample counting as zero. In the cross-fade case the first is 1.0 * (0.25 * 1 + 0.75 * -1) =
// -0.5.
TEST(MixOutput, GainsVolumeAndShortRings) {
    struct Case {
        std::string name;
        std::vector<float> slot0, slot1;  // ring contents
        float volume, gain0, gain1;
        std::vector<float> want;  // 4 output samples
        // A slot with a gain above zero gives up at most the four samples mixed, so five leave
        // one; at zero or below it keeps them all.
        size_t left0, left1;      // samples left in each ring
    };
    std::vector<Case> cases = {
        {"both gains zero: silence, rings untouched",
         {1, 1, 1, 1},
         {1, 1, 1, 1},
         1.0f,
         0.0f,
         0.0f,
         {0, 0, 0, 0},
         4,
         4},
        {"negative gain counts as zero", {1, 1, 1, 1}, {}, 1.0f, -0.5f, 0.0f, {0, 0, 0, 0}, 4, 0},
        {"half volume, one slot",
         {0.8f, -0.4f, 0.2f, 1.0f},
         {},
         0.5f,
         1.0f,
         0.0f,
         {0.4f, -0.2f, 0.1f, 0.5f},
         0,
         0},
        {"cross-fade step sums both slots",
         {1, 1, 1, 1},
         {-1, -1, 1, 1},
         1.0f,
         0.25f,
         0.75f,
         {-0.5f, -0.5f, 1.0f, 1.0f},
         0,
         0},
        {"short ring: the tail has only the other slot",
         {0.5f, 0.5f},
         {0.2f, 0.2f, 0.2f, 0.2f},
         1.0f,
         1.0f,
         1.0f,
         {0.7f, 0.7f, 0.2f, 0.2f},
         0,
         0},
        {"empty rings: silence", {}, {}, 1.0f, 1.0f, 1.0f, {0, 0, 0, 0}, 0, 0},
        {"zero gain slot keeps its samples for later",
         {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
         {0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
         1.0f,
         0.0f,
         1.0f,
         {0.3f, 0.3f, 0.3f, 0.3f},
         6,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New rings for each case, with room for the longest contents (six samples), so the writes
        // below store everything.
        auto r0 = ring::make_ring(16);
        auto r1 = ring::make_ring(16);
        r0.producer.write(c.slot0);
        r1.producer.write(c.slot1);
        // Filled with 9 so that a sample the mixer failed to overwrite would show, even where
        // silence is wanted.
        std::vector<float> out(4, 9.0f);
        mix_output(r0.consumer, r1.consumer, out, c.volume, c.gain0, c.gain1);
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.want[i]) << i;
        EXPECT_EQ(r0.consumer.available(), c.left0);
        EXPECT_EQ(r1.consumer.available(), c.left1);
    }
}

TEST(SampleRing, WrapsAroundAndDiscards) {
    auto r = ring::make_ring(5);
    std::vector<float> in = {1, 2, 3, 4, 5, 6};
    // Six samples are offered to five places: the write is cut short and the 6 is not stored.
    EXPECT_EQ(r.producer.write(in), 5u);  // full at capacity
    EXPECT_EQ(r.producer.write(in), 0u);
    std::vector<float> out(3);
    EXPECT_EQ(r.consumer.read(out), 3u);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
    // The read freed three places, so 1, 2, 3 go in behind the 4 and 5 still waiting.
    EXPECT_EQ(r.producer.write(in), 3u);  // wraps
    std::vector<float> rest(10);
    // Asking for more than is there returns the count held, so only the first five of rest are
    // compared.
    EXPECT_EQ(r.consumer.read(rest), 5u);
    EXPECT_EQ(std::vector<float>(rest.begin(), rest.begin() + 5),
              (std::vector<float>{4, 5, 1, 2, 3}));
    // The ring is empty here, so this fills it again and the discard has to free all five places.
    r.producer.write(in);
    r.consumer.discard_all();
    EXPECT_EQ(r.consumer.available(), 0u);
    EXPECT_EQ(r.producer.free_space(), 5u);
}

}  // namespace
}  // namespace orvane::audio::output
