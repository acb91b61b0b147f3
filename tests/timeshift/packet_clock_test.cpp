// The time-shift buffer's clock: packets of real streams' time bases laid
// end to end, through missing timestamps and durations, a stream that
// starts again behind or far ahead, new connections, and timestamps at the
// ends of their range.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/timeshift/packet_clock.hpp"

namespace orvane::timeshift {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// MPEG-TS: 90 kHz; an MP2 frame at 48 kHz is 1152 samples = 2160 ticks = 24 ms.
constexpr Rational kTs{1, 90000};
constexpr int64_t kTsFrame = 2160;
constexpr int64_t kTsFrameUs = 24'000;
// Samples at 44.1 kHz (Ogg Vorbis, ADTS as FFmpeg reads them).
constexpr Rational kSamples{1, 44100};
// FFmpeg's MP3 demuxer: 1/14112000 of a second, here its double.
constexpr Rational kFine{1, 28224000};

struct Step {
    std::optional<int64_t> pts;
    int64_t duration = kTsFrame;
    Rational time_base = kTs;
    bool new_part = false;  // a new connection begins with this packet
};

std::vector<int64_t> placed(const std::vector<Step>& steps) {
    PacketClock clock;
    std::vector<int64_t> at;
    for (const Step& s : steps) {
        if (s.new_part) clock.new_part();
        at.push_back(clock.place(s.pts, s.duration, s.time_base));
    }
    return at;
}

// A row of the tables below: packets, and where each must be placed.
struct Case {
    std::string what;
    std::vector<Step> steps;
    std::vector<int64_t> at_us;
};

TEST(PacketClock, LaysPacketsEndToEndByTheirTimestamps) {
    const int64_t f = kTsFrame, us = kTsFrameUs;
    const std::vector<Case> cases = {
        {"timestamps from anywhere start at 0",
         {{5'000'000}, {5'000'000 + f}, {5'000'000 + 2 * f}},
         {0, us, 2 * us}},
        {"negative timestamps (priming) too", {{-f}, {0}, {f}}, {0, us, 2 * us}},
        {"a lost packet leaves its gap", {{0}, {f}, {3 * f}, {4 * f}}, {0, us, 3 * us, 4 * us}},
        {"a gap of two seconds is still a gap", {{0}, {f + 180'000}}, {0, us + 2'000'000}},
        {"a gap past two seconds is a jump: the stream goes on at the end",
         {{0}, {f + 180'001}, {2 * f + 180'001}},
         {0, us, 2 * us}},
        {"a jump far ahead goes on at the end",
         {{0}, {f}, {f + 90000 * 3600}, {2 * f + 90000 * 3600}},
         {0, us, 2 * us, 3 * us}},
        {"a jump back (a wrap, a new encoder) goes on at the end",
         {{900'000}, {900'000 + f}, {0}, {f}},
         {0, us, 2 * us, 3 * us}},
        {"a repeated timestamp goes after the packet before",
         {{0}, {f}, {f}, {2 * f}},
         {0, us, 2 * us, 3 * us}},
        {"a packet a little early keeps its timestamp",
         {{0}, {f}, {2 * f - 450}},
         {0, us, 2 * us - 5000}},
        {"missing timestamps follow the packet before",
         {{std::nullopt}, {std::nullopt}, {std::nullopt}},
         {0, us, 2 * us}},
        {"timestamps after missing ones start where the clock stands",
         {{std::nullopt}, {std::nullopt}, {777}, {777 + f}},
         {0, us, 2 * us, 3 * us}},
        {"missing durations are the last one's",
         {{0}, {f, 0}, {std::nullopt, 0}, {std::nullopt, 0}},
         {0, us, 2 * us, 3 * us}},
        {"a first packet without a duration takes no time",
         {{std::nullopt, 0}, {std::nullopt}, {std::nullopt}},
         {0, 0, us}},
        {"a new part starts from the clock's end",
         {{0}, {f}, {5'000'000, f, kTs, true}, {5'000'000 + f}},
         {0, us, 2 * us, 3 * us}},
        {"a new part may start at the old timestamps again",
         {{0}, {f}, {0, f, kTs, true}, {f}},
         {0, us, 2 * us, 3 * us}},
        {"a new part in another time base",
         {{0}, {f}, {1000, 1152, kSamples, true}, {1000 + 1152, 1152, kSamples}},
         {0, us, 2 * us, 2 * us + 26'122}},
        {"samples at 44.1 kHz", {{0, 1152, kSamples}, {1152, 1152, kSamples}}, {0, 26'122}},
        {"FFmpeg's MP3 time base",
         {{0, 737'280, kFine}, {737'280, 737'280, kFine}, {2 * 737'280, 737'280, kFine}},
         {0, 26'122, 52'244}},
    };
    for (const Case& c : cases) EXPECT_EQ(placed(c.steps), c.at_us) << c.what;
}

TEST(PacketClock, TimestampsDoNotDriftOverHours) {
    // An hour of MP3 frames: each packet's time is its timestamp's, not a
    // sum of rounded durations.
    for (Rational tb : {kFine, kSamples}) {
        const int64_t frame = int64_t{1152} * tb.den / 44100;
        PacketClock clock;
        const int64_t frames = 3600 * 44100 / 1152;
        int64_t last = 0;
        for (int64_t i = 0; i <= frames; ++i) last = clock.place(i * frame, frame, tb);
        EXPECT_EQ(last, frames * 1152 * 1'000'000 / 44100) << tb.den;
    }
}

TEST(PacketClock, TimestampsAtTheEndsOfTheirRangeDoNotOverflow) {
    const int64_t f = kTsFrame, us = kTsFrameUs;
    const std::vector<Case> cases = {
        {"near the largest timestamp", {{kMax - 2 * f}, {kMax - f}}, {0, us}},
        {"near the smallest timestamp", {{kMin + 1}, {kMin + 1 + f}}, {0, us}},
        {"from the largest to the smallest",
         {{kMax - f}, {kMin + 1}, {kMin + 1 + f}},
         {0, us, 2 * us}},
        {"from the smallest to the largest", {{kMin + 1}, {kMax - f}, {kMax}}, {0, us, 2 * us}},
        {"a quarter of the range ahead in samples",
         {{0, 1152, kSamples}, {int64_t(1) << 62, 1152, kSamples}},
         {0, 26'122}},
        {"a quarter of the range ahead in a fine time base",
         {{0, 737'280, kFine}, {int64_t(1) << 61, 737'280, kFine}},
         {0, 26'122}},
        {"seconds as the time base", {{0, 1, {1, 1}}, {kMax / 2, 1, {1, 1}}}, {0, 1'000'000}},
    };
    for (const Case& c : cases) EXPECT_EQ(placed(c.steps), c.at_us) << c.what;
}

TEST(PacketClock, AnAbsurdDurationDoesNotStallTheClock) {
    // A packet claiming hours (a broken or hostile stream) counts as no
    // more than a jump: the clock stays in range and the next packet
    // comes soon after.
    for (Step absurd : {Step{0, kMax, kTs}, Step{0, kMax, {1, 1}}, Step{0, 90000 * 3600, kTs}}) {
        PacketClock clock;
        clock.place(absurd.pts, absurd.duration, absurd.time_base);
        EXPECT_GT(clock.end_us(), 0);
        EXPECT_LE(clock.end_us(), 2'000'000) << absurd.duration;
        const int64_t next = clock.place(std::nullopt, kTsFrame, kTs);
        EXPECT_EQ(clock.end_us(), next + kTsFrameUs);
    }
}

}  // namespace
}  // namespace orvane::timeshift
