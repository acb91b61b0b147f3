// The pure parts of reconnecting: the wait schedule after a drop, the end
// reasons' texts, and the fade-in that resumes a stream.

#include <gtest/gtest.h>

#include <vector>

#include "core/audio/end_reason.hpp"
#include "core/audio/fade.hpp"
#include "core/audio/reconnect.hpp"

namespace orvane::audio {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(ReconnectSchedule, WaitsDoubleFromAQuarterSecondToTenSeconds) {
    const ReconnectPolicy policy;
    struct Case {
        unsigned attempt;
        milliseconds wait;
    };
    const std::vector<Case> cases = {
        {0, 0ms},     {1, 0ms},     {2, 250ms},   {3, 500ms},    {4, 1000ms},   {5, 2000ms},
        {6, 4000ms},  {7, 8000ms},  {8, 10000ms}, {9, 10000ms},  {40, 10000ms}, {4000000000u, 10000ms},
    };
    for (const auto& c : cases) EXPECT_EQ(reconnect_wait(c.attempt, policy), c.wait) << c.attempt;

    // Other bounds, including ones that would never double on their own.
    EXPECT_EQ(reconnect_wait(5, {.first_wait = 100ms, .longest_wait = 300ms}), 300ms);
    EXPECT_EQ(reconnect_wait(1000, {.first_wait = 0ms}), 0ms);
    EXPECT_EQ(reconnect_wait(3, {.first_wait = 5s, .longest_wait = 1s}), 1s);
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
        {9, 110s, 10s},        // starts exactly at the limit
        {9, 110001ms, std::nullopt},
        {1, 120s, 0ms},        // a first attempt at the limit still goes
        {1, 121s, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_attempt(c.attempt, c.since_drop, policy), c.wait)
            << c.attempt << " at " << c.since_drop.count();

    // The whole schedule from a drop, attempts taking no time: 0, 0.25,
    // 0.75, 1.75, 3.75, 7.75, 15.75 s, then every 10 s up to 115.75 s.
    std::vector<milliseconds> starts;
    milliseconds t = 0ms;
    for (unsigned a = 1;; ++a) {
        auto wait = next_attempt(a, t, policy);
        if (!wait) break;
        t += *wait;
        starts.push_back(t);
    }
    ASSERT_EQ(starts.size(), 17u);
    EXPECT_EQ(starts[2], 750ms);
    EXPECT_EQ(starts[6], 15750ms);
    EXPECT_EQ(starts.back(), 115750ms);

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
