/*
 * Checks the resampler's output samples, its carried read position and its long-run timing.
 * process() takes interleaved floats, steps through the input frames at the ratio of the two
 * rates, interpolates between neighbours and maps the channels. position() is how far into the
 * next chunk reading starts, so one Resampler must see a stream's chunks in order. The tests go
 * from small exact tables, through chunk joins and extreme rates, to sines fed in decoder-sized
 * pieces.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/audio/resample.hpp"
#include "tests/support/tone.hpp"

namespace orvane::audio {
namespace {

using Floats = std::vector<float>;

TEST(Resampler, Cases) {
    struct Case {
        const char* name;
        uint32_t in_rate;
        uint16_t in_ch;
        uint32_t out_rate;
        uint16_t out_ch;
        Floats input;
        Floats want;
        // Where the next chunk is first read, in input frames. From 48k to 24k the step is 2: five
        // frames are read at 0, 2 and 4, and the next read at 6 lies 1 past the end. Four frames
        // leave 0.
        double position_after;
    };
    // From 24k to 48k the step is 0.5, and the read at 2.5 has no right-hand neighbour, so it
    // repeats the last value. Going to mono averages the channels, going to more channels repeats
    // them, and otherwise the surplus ones are left out. An incomplete last frame survives only
    // when rates and channels both match.
    const std::vector<Case> cases = {
        {"pass-through keeps a partial frame",
         44100,
         2,
         44100,
         2,
         {1, 2, 3, 4, 5},
         {1, 2, 3, 4, 5},
         0},
        {"mono 24k to stereo 48k",
         24000,
         1,
         48000,
         2,
         {0, 1, 2},
         {0, 0, 0.5f, 0.5f, 1, 1, 1.5f, 1.5f, 2, 2, 2, 2},
         0},
        {"48k to 24k, odd frame count", 48000, 1, 24000, 1, {0, 1, 2, 3, 4}, {0, 2, 4}, 1},
        {"48k to 24k, even frame count", 48000, 1, 24000, 1, {0, 1, 2, 3}, {0, 2}, 0},
        {"equal rates, stereo to mono averages",
         44100,
         2,
         44100,
         1,
         {1, 0, 0.5f, -0.5f, 0.2f, 0.4f},
         {0.5f, 0, 0.3f},
         0},
        {"equal rates, mono to stereo duplicates",
         8000,
         1,
         8000,
         2,
         {0.25f, -1},
         {0.25f, 0.25f, -1, -1},
         0},
        {"stereo to four channels repeats", 100, 2, 100, 4, {1, 2}, {1, 2, 1, 2}, 0},
        {"six channels to stereo keeps the first two",
         100,
         6,
         100,
         2,
         {1, 2, 3, 4, 5, 6},
         {1, 2},
         0},
        {"three to two channels", 100, 3, 100, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 4, 5}, 0},
        {"trailing partial frame dropped", 100, 2, 100, 1, {1, 3, 7}, {2}, 0},
        {"shorter than a frame", 44100, 2, 48000, 2, {0.5f}, {}, 0},
        {"empty", 22050, 1, 44100, 1, {}, {}, 0},
        {"zero rate and channels count as one", 0, 0, 2, 1, {0, 1}, {0, 0.5f, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        Resampler r(c.in_rate, c.in_ch, c.out_rate, c.out_ch);
        Floats got = r.process(c.input);
        // The loop below indexes want by got's size, so the sizes must agree first.
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " @" << i;
        EXPECT_DOUBLE_EQ(r.position(), c.position_after) << c.name;
    }
}

TEST(Resampler, PassThroughIsBitExact) {
    Resampler r(48000, 2, 48000, 2);
    // 1e-38 is too small for a normal float, and 3.0 would show any clipping. The count is odd, so
    // a partial stereo frame passes through as well.
    Floats in = {1e-38f, -0.0f, 0.123456789f, -1.0f, 3.0f};
    Floats out = r.process(in);
    ASSERT_EQ(out.size(), in.size());
    // Compares bytes because -0.0f == 0.0f would hide a lost sign.
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0);
}

TEST(Resampler, CarriedPositionStartsTheNextChunk) {
    Resampler r(48000, 1, 24000, 1);
    EXPECT_EQ(r.process(Floats{0, 1, 2}), (Floats{0, 2}));
    EXPECT_DOUBLE_EQ(r.position(), 1.0);
    // Reading starts at index 1, the carried position, and goes on to index 3: 11 and 13. Starting
    // over at 0 would give 10 and 12.
    EXPECT_EQ(r.process(Floats{10, 11, 12, 13}), (Floats{11, 13}));
    // Input shorter than a frame leaves the position alone.
    Resampler s(44100, 2, 48000, 2);
    // Leaves a position that is not zero, about 0.675: the step is 0.91875 and the fifth read, at
    // 3.675, falls past the three frames. A reset to zero would therefore show.
    s.process(Floats{0, 0, 1, 1, 2, 2});
    const double pos = s.position();
    EXPECT_TRUE(s.process(Floats{9}).empty());
    EXPECT_DOUBLE_EQ(s.position(), pos);
}

// Whatever rates it is given, a chunk's output stays in proportion to the
// chunk: at most kMaxStep frames out per frame in (1 Hz to 48 kHz would
// otherwise make 48,000 of each).
TEST(Resampler, OutputPerCallIsBoundedForAnyRates) {
    struct Case {
        uint32_t in_rate, out_rate;
    };
    const Floats chunk(4096, 0.25f);
    for (const auto& c : std::vector<Case>{{1, 48000}, {7, 384000}, {48000, 1}, {0, 0xFFFFFFFF}}) {
        SCOPED_TRACE(std::to_string(c.in_rate) + "->" + std::to_string(c.out_rate));
        Resampler r(c.in_rate, 1, c.out_rate, 2);
        size_t frames = 0;
        for (int i = 0; i < 4; ++i) {
            const Floats out = r.process(chunk);
            // The extra frame allows for a read position that does not start at a frame boundary.
            EXPECT_LE(out.size() / 2, static_cast<size_t>(chunk.size() * Resampler::kMaxStep) + 1);
            frames += out.size() / 2;
        }
        // The step is bounded the other way too. At 48000 to 1 an unbounded step would get a
        // single frame from these 16384, so the count has to stay near 16384 / kMaxStep.
        EXPECT_GT(frames, 4 * chunk.size() / static_cast<size_t>(Resampler::kMaxStep) - 2);
    }
}

// Over many chunks the output frame count follows the rate ratio exactly
// (apart from the rounding of the step), so the timeline never drifts.
TEST(Resampler, LongRunFrameCount) {
    struct Case {
        uint32_t in_rate, out_rate;
        size_t chunk;
    };
    // Most of these chunks do not map to a whole number of output frames: 1152 frames from 44100
    // to 48000 make about 1253.9. The fraction has to carry over.
    for (const auto& c : std::vector<Case>{{44100, 48000, 1152},
                                           {22050, 48000, 1024},
                                           {48000, 44100, 960},
                                           {32000, 48000, 1152},
                                           {96000, 48000, 4096}}) {
        Resampler r(c.in_rate, 2, c.out_rate, 2);
        size_t in_frames = 0, out_frames = 0;
        const Floats chunk(c.chunk * 2, 0.1f);
        for (int i = 0; i < 500; ++i) {
            in_frames += c.chunk;
            out_frames += r.process(chunk).size() / 2;
        }
        const double expect = static_cast<double>(in_frames) * c.out_rate / c.in_rate;
        // The 2 frames are for the whole run, not per chunk. The first pair takes in 576000 frames
        // and should give about 626939; losing one frame per chunk would miss by 500.
        EXPECT_NEAR(static_cast<double>(out_frames), expect, 2.0)
            << c.in_rate << "->" << c.out_rate;
    }
}

// A 440 Hz sine fed in decoder-sized chunks comes out at 440 Hz at the new
// rate, at the same level, on every output channel.
TEST(Resampler, SineKeepsItsFrequencyAndLevel) {
    struct Case {
        uint32_t in_rate;
        uint16_t in_ch;
        uint32_t out_rate;
        uint16_t out_ch;
        double freq;
    };
    const std::vector<Case> cases = {
        {44100, 2, 48000, 2, 440},  {22050, 1, 48000, 2, 440}, {48000, 2, 44100, 1, 880},
        {32000, 2, 48000, 2, 1000}, {44100, 1, 44100, 2, 440},
    };
    for (const auto& c : cases) {
        const Floats in = testing::tone::sine(c.freq, c.in_rate, c.in_rate, 0.5, c.in_ch);  // 1 s
        Resampler r(c.in_rate, c.in_ch, c.out_rate, c.out_ch);
        Floats out;
        // Counted in floats, so a chunk always holds 1152 whole frames whatever the channel count.
        const size_t chunk = 1152 * c.in_ch;
        for (size_t at = 0; at < in.size(); at += chunk) {
            auto part = r.process(std::span(in).subspan(at, std::min(chunk, in.size() - at)));
            out.insert(out.end(), part.begin(), part.end());
        }
        for (uint16_t ch = 0; ch < c.out_ch; ++ch) {
            auto all = testing::tone::channel(out, c.out_ch, ch);
            EXPECT_NEAR(static_cast<double>(all.size()), c.out_rate, 2.0);
            // A quarter second from the middle, across many chunk joins.
            auto mono = std::span(all).subspan(all.size() / 2, c.out_rate / 4);
            EXPECT_NEAR(testing::tone::dominant_frequency(mono, c.out_rate), c.freq, 1.0)
                << c.in_rate << "->" << c.out_rate;
            // Interpolating in straight lines flattens crests a little: at 1000 Hz from 32000,
            // halfway between two samples, by about 0.5 percent. That is well inside the 0.02
            // allowed.
            EXPECT_NEAR(testing::tone::amplitude(mono, c.out_rate, c.freq), 0.5, 0.02);
        }
    }
}

}  // namespace
}  // namespace orvane::audio
