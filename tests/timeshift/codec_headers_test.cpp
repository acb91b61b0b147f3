// The codec headers a kept song's file reads and puts right: MPEG audio's
// layer, and FLAC's STREAMINFO totals in a part's parameters and in the
// written file.

#include <gtest/gtest.h>

#include <vector>

#include "core/timeshift/codec_headers.hpp"

namespace orvane::audio::timeshift {
namespace {

TEST(MpegAudioLayer, FromTheFrameHeader) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::optional<int> layer;
    };
    const std::vector<Case> cases = {
        {{0xFF, 0xFB, 0x90, 0x64}, 3},             // MPEG-1 layer 3, as LAME writes it
        {{0xFF, 0xFD, 0xA4, 0x00}, 2},             // MPEG-1 layer 2
        {{0xFF, 0xFF, 0x90, 0x00}, 1},             // MPEG-1 layer 1
        {{0xFF, 0xF3, 0x90, 0x00}, 3},             // MPEG-2 layer 3
        {{0xFF, 0xE3, 0x90, 0x00}, 3},             // MPEG-2.5 layer 3
        {{0xFF, 0xF1, 0x50, 0x80}, std::nullopt},  // ADTS: its "layer" is 0
        {{0xFF, 0xEB, 0x90, 0x00}, std::nullopt},  // the reserved version
        {{0xFE, 0xFB, 0x90, 0x64}, std::nullopt},  // no sync
        {{0xFF, 0xFB, 0x90}, std::nullopt},        // too short
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mpeg_audio_layer(c.bytes), c.layer) << ::testing::PrintToString(c.bytes);
}

// A STREAMINFO of 44.1 kHz stereo 16 bit, 352800 samples, an MD5 sum of
// 0x11 bytes.
std::vector<uint8_t> streaminfo() {
    std::vector<uint8_t> s = {0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x1F,
                              0x40, 0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x05, 0x62, 0x20};
    s.resize(34, 0x11);
    return s;
}

std::vector<uint8_t> flac_head() {
    std::vector<uint8_t> h = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 34};
    auto s = streaminfo();
    h.insert(h.end(), s.begin(), s.end());
    return h;
}

TEST(FlacTotals, ClearedInAPartsParameters) {
    std::vector<uint8_t> cleared = streaminfo();
    // The rate, channels and depth stay; count and sum are unknown.
    std::fill(cleared.begin() + 14, cleared.end(), 0);
    cleared[13] = 0xF0;

    auto bare = streaminfo();
    ASSERT_TRUE(clear_flac_totals(bare));
    EXPECT_EQ(bare, cleared);

    auto wrapped = flac_head();
    ASSERT_TRUE(clear_flac_totals(wrapped));
    EXPECT_EQ(std::vector<uint8_t>(wrapped.begin() + 8, wrapped.end()), cleared);

    for (size_t size : {0, 33, 35, 41}) {
        std::vector<uint8_t> other(size, 0x11);
        const auto before = other;
        EXPECT_FALSE(clear_flac_totals(other)) << size;
        EXPECT_EQ(other, before);
    }
}

TEST(FlacTotals, SetInTheWrittenFile) {
    struct Case {
        uint64_t samples;
        std::vector<uint8_t> bytes;  // 13..17 of the STREAMINFO
    };
    const std::vector<Case> cases = {
        {176400, {0xF0, 0x00, 0x02, 0xB1, 0x10}},
        {0, {0xF0, 0x00, 0x00, 0x00, 0x00}},
        {(uint64_t(1) << 36) - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        auto head = flac_head();
        ASSERT_TRUE(set_flac_total(head, c.samples)) << c.samples;
        EXPECT_EQ(std::vector<uint8_t>(head.begin() + 8 + 13, head.begin() + 8 + 18), c.bytes);
        // The rest untouched: the rate's last bits share byte 13.
        auto expected = flac_head();
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + 8 + 13);
        EXPECT_EQ(head, expected);
    }

    auto head = flac_head();
    EXPECT_FALSE(set_flac_total(head, uint64_t(1) << 36));
    auto not_flac = flac_head();
    not_flac[0] = 'X';
    EXPECT_FALSE(set_flac_total(not_flac, 1));
    auto other_block = flac_head();
    other_block[4] = 0x84;  // a comment block first
    EXPECT_FALSE(set_flac_total(other_block, 1));
    EXPECT_EQ(head, flac_head());
}

}  // namespace
}  // namespace orvane::audio::timeshift
