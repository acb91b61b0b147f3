// The pure parts of reconnecting: the wait schedule after a drop, the end
// reasons' texts, and the fade-in that resumes a stream.

#include <gtest/gtest.h>

#include <vector>

#include "core/stream/end_reason.hpp"
#include "core/audio/fade.hpp"
#include "core/stream/reconnect.hpp"

namespace orvane::audio {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(ReconnectSchedule, QuarterSecondsWhileTheRingPlaysThenWaitsThatDoubleToTenSeconds) {
    const ReconnectPolicy policy;
    struct Case {
        unsigned attempt;
        milliseconds since_drop;
        milliseconds wait;
    };
    const std::vector<Case> cases = {
        {1, 0ms, 0ms},
        {1, 5s, 0ms},  // the first attempt goes at once
        {2, 0ms, 250ms},
        {5, 1999ms, 250ms},  // quick attempts while the ring plays
        {9, 2000ms, 250ms},
        {10, 2250ms, 250ms},
        {11, 2500ms, 500ms},
        {12, 3s, 1s},
        {13, 4s, 2s},
        {14, 6s, 4s},
        {15, 10s, 8s},
        {16, 18s, 10s},
        {40, 100s, 10s},
        {4000000000u, 2500ms, 500ms},  // the number of attempts does not matter
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_attempt(c.attempt, c.since_drop, policy), c.wait)
            << c.attempt << " at " << c.since_drop.count();

    // Other bounds, including ones that would never grow on their own.
    EXPECT_EQ(next_attempt(5, 10s, {.first_wait = 100ms, .longest_wait = 300ms}), 300ms);
    EXPECT_EQ(next_attempt(5, 1s, {.first_wait = 0ms}), 0ms);
    EXPECT_EQ(next_attempt(3, 0ms, {.first_wait = 5s, .longest_wait = 1s}), 1s);
    EXPECT_EQ(next_attempt(3, 500ms, {.first_wait = 100ms, .quick_for = 0ms}), 500ms);
}

TEST(ReconnectSchedule, GivesUpWhenTheNextAttemptWouldStartPastTheLimit) {
    const ReconnectPolicy policy;  // two minutes
    struct Case {
        unsigned attempt;
        milliseconds since_drop;
        std::optional<milliseconds> wait;
    };
    const std::vector<Case> cases = {
        {1, 0ms, 0ms},
        {2, 5ms, 250ms},
        {8, 100s, 10s},
        {9, 110s, 10s},  // starts exactly at the limit
        {9, 110001ms, std::nullopt},
        {30, 119900ms, std::nullopt},
        {1, 120s, 0ms},  // a first attempt at the limit still goes
        {1, 121s, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_attempt(c.attempt, c.since_drop, policy), c.wait)
            << c.attempt << " at " << c.since_drop.count();

    // The whole schedule from a drop, attempts taking no time: 0, then every
    // 0.25 s to 2.25 s, then 2.5, 3, 4, 6, 10, 18 s, then every 10 s to 118 s.
    std::vector<milliseconds> starts;
    milliseconds t = 0ms;
    for (unsigned a = 1;; ++a) {
        auto wait = next_attempt(a, t, policy);
        if (!wait) break;
        t += *wait;
        starts.push_back(t);
    }
    ASSERT_EQ(starts.size(), 26u);
    EXPECT_EQ(starts[8], 2000ms);
    EXPECT_EQ(starts[9], 2250ms);
    EXPECT_EQ(starts[15], 18000ms);
    EXPECT_EQ(starts.back(), 118000ms);

    // A limit of zero means no attempt at all.
    EXPECT_EQ(next_attempt(1, 0ms, {.give_up_after = 0ms}), std::nullopt);
}

TEST(EndReason, Texts) {
    struct Case {
        EndReason reason;
        std::string text;
    };
    const std::vector<Case> cases = {
        {end::ServerClosed{}, "server closed the stream"},
        {end::ReadError{"Recv failure: Connection reset by peer"},
         "read error: Recv failure: Connection reset by peer"},
        {end::Stall{5000}, "no data for 5 s"},
        {end::Stall{300}, "no data for 0.3 s"},
        {end::DecodeFailed{"Invalid data found when processing input"},
         "decode failed: Invalid data found when processing input"},
        {end::Stopped{}, "stopped"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_text(c.reason), c.text);
}

TEST(FadeIn, RisesLinearlyAcrossCallsAndThenLeavesSamplesAlone) {
    FadeIn fade;
    std::vector<float> stereo(8, 1.0f);
    fade.apply(stereo, 2);
    EXPECT_EQ(stereo, std::vector<float>(8, 1.0f)) << "no fade before start";

    fade.start(4);
    std::vector<float> first(6, 1.0f);  // three frames
    fade.apply(first, 2);
    EXPECT_EQ(first, (std::vector<float>{0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_TRUE(fade.active());
    std::vector<float> second(6, -1.0f);  // the fourth frame ends the fade
    fade.apply(second, 2);
    EXPECT_EQ(second, (std::vector<float>{-0.75f, -0.75f, -1.0f, -1.0f, -1.0f, -1.0f}));
    EXPECT_FALSE(fade.active());

    fade.start(2);
    std::vector<float> mono(1, 1.0f);
    fade.apply(mono, 0);  // no channels: nothing to scale
    EXPECT_EQ(mono[0], 1.0f);
}

}  // namespace
}  // namespace orvane::audio
