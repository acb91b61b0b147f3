/*
 * Checks the two gain helpers, crossfade_mix() and clamp_volume(), against tables of inputs that
 * include out-of-range ones. The fade is linear in elapsed over duration, and a duration of zero
 * or less counts as finished. A separate sweep checks that the two gains add up to one along the
 * way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/audio/crossfade.hpp"
#include "core/audio/gain.hpp"

namespace orvane::audio {
namespace {

TEST(CrossfadeMix, Table) {
    struct Case {
        float elapsed, duration;
        CrossfadeGains want;
    };
    // At 90 of 450 the fade is 0.2 through, so the incoming gain is 0.2 and the outgoing 0.8.
    const std::vector<Case> cases = {
        {0, 450, {1.0f, 0.0f, false}},  {225, 450, {0.5f, 0.5f, false}},
        {90, 450, {0.8f, 0.2f, false}}, {450, 450, {0.0f, 1.0f, true}},
        {600, 450, {0.0f, 1.0f, true}}, {-50, 450, {1.0f, 0.0f, false}},  // before the start
        {0, 0, {0.0f, 1.0f, true}},  // no fade: immediate switch
        {1000, 0, {0.0f, 1.0f, true}},  {-5, 0, {0.0f, 1.0f, true}},
        {10, -3, {0.0f, 1.0f, true}},
    };
    for (const auto& c : cases) {
        auto got = crossfade_mix(c.elapsed, c.duration);
        EXPECT_FLOAT_EQ(got.outgoing, c.want.outgoing) << c.elapsed << "/" << c.duration;
        EXPECT_FLOAT_EQ(got.incoming, c.want.incoming) << c.elapsed << "/" << c.duration;
        EXPECT_EQ(got.done, c.want.done) << c.elapsed << "/" << c.duration;
    }
}

TEST(CrossfadeMix, GainsSumToOneAtEveryStep) {
    // The sweep runs 10 ms past the end, so the finished state is covered too.
    for (float ms = 0; ms <= 460; ms += 10) {
        auto g = crossfade_mix(ms, 450);
        EXPECT_NEAR(g.outgoing + g.incoming, 1.0f, 1e-6f) << ms;
        EXPECT_GE(g.outgoing, 0.0f);
        EXPECT_LE(g.incoming, 1.0f);
    }
}

TEST(ClampVolume, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, want;
    };
    const std::vector<Case> cases = {
        {-0.2f, 0.0f}, {1.3f, 1.0f}, {0.35f, 0.35f}, {0.0f, 0.0f}, {1.0f, 1.0f},
        {0.7f, 0.7f},  {-inf, 0.0f}, {inf, 1.0f},    {nan, 0.0f},  {-0.0f, 0.0f},
    };
    // Zero compares equal to negative zero, so the -0.0f case accepts either sign.
    for (const auto& c : cases) EXPECT_EQ(clamp_volume(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvane::audio
