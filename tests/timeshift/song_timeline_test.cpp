// A kept song's timestamps: from 0, rising, continuous across a stream
// that starts again, whatever the stream's own timestamps were.

#include <gtest/gtest.h>

#include <random>

#include "core/timeshift/song_timeline.hpp"

namespace orvane::audio::timeshift {
namespace {

// Feeds packets' timestamps and lengths through SongTimeline::next in stream order and checks the
// places it returns. A table pins exact places for the shapes real streams take, and random input
// is held to bounds instead. The timeline carries its state from one packet to the next, so each
// case and each round starts a new one.
constexpr int64_t kNone = kNoTimestamp;
// A time base of milliseconds: a jump is past one second.
constexpr int64_t kSecond = 1000;

// Either timestamp may be kNone, and the duration may be zero or negative.
struct In {
    int64_t pts, dts, duration;
};
using Place = SongTimeline::Place;

std::vector<Place> placed(const std::vector<In>& packets) {
    SongTimeline timeline(kSecond);
    std::vector<Place> out;
    for (const In& p : packets) out.push_back(timeline.next(p.pts, p.dts, p.duration));
    return out;
}

// Places whose pts equals their dts; a case where the two differ spells out its pairs.
std::vector<Place> at(std::initializer_list<int64_t> dts) {
    std::vector<Place> out;
    for (int64_t d : dts) out.push_back({d, d});
    return out;
}

TEST(SongTimeline, StartsAtZeroAndRunsOnWithoutJumps) {
    struct Case {
        std::string what;
        std::vector<In> packets;
        std::vector<Place> places;
    };
    // After packets at 5000 and 5020 the song ends at 40, so a restart at 0 lands on 40 and the
    // next packet, at 20, on 60. A gap survives if it is short: 500 is 460 past the end at 40,
    // under the second allowed, while 900000 is closed up.
    const std::vector<Case> cases = {
        {"starts anywhere",
         {{5000, 5000, 20}, {5020, 5020, 20}, {5040, 5040, 20}},
         at({0, 20, 40})},
        {"negative start (priming)", {{-312, -312, 960}, {648, 648, 960}}, at({0, 960})},
        {"a new connection starts again from 0",
         {{5000, 5000, 20}, {5020, 5020, 20}, {0, 0, 20}, {20, 20, 20}},
         at({0, 20, 40, 60})},
        {"a stream that starts again far ahead",
         {{0, 0, 20}, {20, 20, 20}, {900000, 900000, 20}, {900020, 900020, 20}},
         at({0, 20, 40, 60})},
        {"the stream's own short gap is kept",
         {{0, 0, 20}, {20, 20, 20}, {500, 500, 20}},
         at({0, 20, 500})},
        {"a timestamp repeated", {{0, 0, 20}, {0, 0, 20}, {20, 20, 20}}, at({0, 20, 40})},
        {"raw AAC: no timestamps at all",
         {{kNone, kNone, 23}, {kNone, kNone, 23}, {kNone, kNone, 23}},
         at({0, 23, 46})},
        {"MPEG-TS: one timestamp per PES packet",
         {{1400, 1400, 20},
          {kNone, kNone, 20},
          {kNone, kNone, 20},
          {1460, 1460, 20},
          {kNone, kNone, 20}},
         at({0, 20, 40, 60, 80})},
        {"timestamps only after some without",
         {{kNone, kNone, 20}, {kNone, kNone, 20}, {7000, 7000, 20}, {7020, 7020, 20}},
         at({0, 20, 40, 60})},
        {"only a pts", {{300, kNone, 20}, {320, kNone, 20}}, at({0, 20})},
        {"a length of 0 counts as 1",
         {{kNone, kNone, 0}, {kNone, kNone, -5}, {kNone, kNone, 0}},
         at({0, 1, 2})},
        {"timestamps past 2^62 are none",
         {{0, 0, 20}, {INT64_MAX, INT64_MAX, 20}, {INT64_MIN + 1, INT64_MIN + 1, 20}},
         at({0, 20, 40})},
        {"a pts after its dts is kept", {{40, 0, 20}, {60, 20, 20}}, {{40, 0}, {60, 20}}},
        {"a pts before its dts is moved to it", {{-10, 0, 20}, {5, 20, 20}}, at({0, 20})},
    };
    for (const auto& c : cases) EXPECT_EQ(placed(c.packets), c.places) << c.what;
}

TEST(SongTimeline, AnyTimestampsGiveRisingOnes) {
    std::mt19937_64 rng(7);
    // Values at the edges of int64_t and around 2^62, where careless sums and differences would
    // overflow.
    const int64_t picks[] = {kNone,
                             0,
                             -1,
                             1,
                             1000,
                             -90000,
                             INT64_MAX,
                             INT64_MIN,
                             INT64_MIN + 1,
                             int64_t(1) << 62,
                             -(int64_t(1) << 62) + 1};
    for (int round = 0; round < 200; ++round) {
        SongTimeline timeline(kSecond);
        // Below 0, so the first packet passes the strictly rising check too.
        int64_t last_dts = -1;
        int64_t end = 0;
        for (int i = 0; i < 100; ++i) {
            auto pick = [&] {
                // One in three comes from the list; the rest run from -1000 to 2999, which gives
                // jumps both shorter and longer than a second.
                return rng() % 3 == 0 ? picks[rng() % std::size(picks)]
                                      : static_cast<int64_t>(rng() % 4000) - 1000;
            };
            // Drawn apart, so a pts often falls before its dts or only one of them is present.
            const int64_t pts = pick(), dts = pick();
            // From -5 to 44, so lengths that must count as 1 are among them.
            const int64_t duration = static_cast<int64_t>(rng() % 50) - 5;
            const Place p = timeline.next(pts, dts, duration);
            if (i == 0) {
                EXPECT_EQ(p.dts, 0);
            }
            EXPECT_GT(p.dts, last_dts);
            // Here end is still the song's end before this packet, so no gap may exceed one
            // second.
            EXPECT_LE(p.dts, end + kSecond);
            EXPECT_GE(p.pts, p.dts);
            last_dts = p.dts;
            end = timeline.end();
        }
        // Later rounds would mostly repeat the same failure.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace orvane::audio::timeshift
