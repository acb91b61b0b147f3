// Mixing the two slot rings into a device buffer.

#include <gtest/gtest.h>

#include "app/audio/mix/mixer.hpp"

namespace orvane::audio::output {
namespace {

// Each output sample is the sum of both slots' samples times their gains, times the volume. In the
// cross-fade case, 1 * 0.25 + -1 * 0.75 gives -0.5, and 1 * 0.25 + 1 * 0.75 gives 1.
TEST(MixOutput, GainsVolumeAndShortRings) {
    struct Case {
        std::string name;
        std::vector<float> slot0, slot1;  // ring contents
        float volume, gain0, gain1;
        std::vector<float> want;  // 4 output samples
        // A slot with zero or negative gain is not read at all, so its ring keeps everything; an
        // audible one gives up the 4 samples mixed, or fewer if it runs short.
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
        auto r0 = ring::make_ring(16);
        auto r1 = ring::make_ring(16);
        r0.producer.write(c.slot0);
        r1.producer.write(c.slot1);
        // Filled with 9 so that a sample the mix leaves unwritten can't pass for silence.
        std::vector<float> out(4, 9.0f);
        mix_output(r0.consumer, r1.consumer, out, c.volume, c.gain0, c.gain1);
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.want[i]) << i;
        EXPECT_EQ(r0.consumer.available(), c.left0);
        EXPECT_EQ(r1.consumer.available(), c.left1);
    }
}

// A slot faded to silence in the middle of a buffer (a pause) gives up
// only the frames its fade played: the rest is what the resume plays
// first, whatever the lengths of the device's buffers.
TEST(Mixer, AFadeToSilenceTakesOnlyWhatItPlays) {
    // The fade's 2880 frames are 5760 samples: exactly 12 buffers of 480, but ending inside the
    // sixth buffer of 1000, the second of 4096 and the first of 9600.
    for (size_t buffer : {480u, 1000u, 4096u, 9600u}) {
        SCOPED_TRACE(buffer);
        auto r0 = ring::make_ring(96000);
        auto r1 = ring::make_ring(16);
        // 48000 frames, well over the 12480 that the largest buffer size takes in all, so the ring
        // never runs dry. Both channels of a frame hold its number, which makes an output sample
        // at full gain tell which frame was played.
        std::vector<float> ramp(96000);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i / 2);  // frame numbers
        r0.producer.write(ramp);
        Mixer mixer({std::move(r0.consumer), std::move(r1.consumer)}, make_float_cell(1.0f));
        mixer.set_format(48000, 2);
        auto commands = mixer.take_commands();
        // Full gain over 0 ms, so the first buffer plays unscaled from its first frame.
        commands.push({MixCommand::Kind::Ramp, 0, 1.0f, 0.0f, 0});
        std::vector<float> out(buffer);
        mixer.mix(out);                                              // playing: buffer/2 frames
        commands.push({MixCommand::Kind::Ramp, 0, 0.0f, 60.0f, 0});  // 2880 frames
        // Even the smallest buffer, 240 frames, covers 4800 frames in 20 rounds, so the fade has
        // ended in every case; the rounds after it must take nothing from the ring.
        for (int i = 0; i < 20; ++i) mixer.mix(out);
        commands.push({MixCommand::Kind::Ramp, 0, 1.0f, 0.0f, 0});
        // With a buffer of 480, 240 frames were played and 2880 faded, so frame 3120 comes next.
        mixer.mix(out);
        // The first frame after the resume follows the fade's last.
        EXPECT_FLOAT_EQ(out[0], float(buffer / 2 + 2880));
    }
}

// Reads and writes return how many samples they moved, which is fewer than asked when the ring is
// full or runs empty.
TEST(SampleRing, WrapsAroundAndDiscards) {
    auto r = ring::make_ring(5);
    std::vector<float> in = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(r.producer.write(in), 5u);  // full at capacity
    EXPECT_EQ(r.producer.write(in), 0u);
    std::vector<float> out(3);
    EXPECT_EQ(r.consumer.read(out), 3u);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
    // Samples 4 and 5 are still unread, so only three places are free and 1, 2, 3 go in behind
    // them.
    EXPECT_EQ(r.producer.write(in), 3u);  // wraps
    std::vector<float> rest(10);
    // Asks for ten and gets the five held, oldest first, across the wrap.
    EXPECT_EQ(r.consumer.read(rest), 5u);
    EXPECT_EQ(std::vector<float>(rest.begin(), rest.begin() + 5),
              (std::vector<float>{4, 5, 1, 2, 3}));
    // The read above emptied the ring, so this fills it again and gives the discard something to
    // drop; afterwards the whole capacity must be free.
    r.producer.write(in);
    r.consumer.discard_all();
    EXPECT_EQ(r.consumer.available(), 0u);
    EXPECT_EQ(r.producer.free_space(), 5u);
}

}  // namespace
}  // namespace orvane::audio::output
