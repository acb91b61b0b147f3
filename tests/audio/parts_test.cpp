// A source made of parts that each start afresh (an HLS discontinuity): the
// decoder identifies every part anew, whatever its container and rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/audio/media.hpp"
#include "tests/audio/whole_decoder.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio::test {
namespace {

// Hands out each part's bytes in small reads, then 0 and a next part.
class PartedSource final : public source::ByteSource {
public:
    explicit PartedSource(std::vector<std::string> parts) : parts_(std::move(parts)) {}
    Result<size_t> read(std::span<uint8_t> out) override {
        if (part_ >= parts_.size()) return size_t{0};
        const std::string& p = parts_[part_];
        size_t n = std::min({out.size(), p.size() - pos_, size_t{4096}});
        std::memcpy(out.data(), p.data() + pos_, n);
        pos_ += n;
        return n;
    }
    bool next_part() override {
        if (part_ + 1 >= parts_.size()) return false;
        ++part_;
        pos_ = 0;
        return true;
    }
    const source::SharedTitle& title() const override { return title_; }

private:
    std::vector<std::string> parts_;
    size_t part_ = 0;
    size_t pos_ = 0;
    source::SharedTitle title_ = std::make_shared<source::TitleCell>();
};

TEST(PartedSource, EachPartIsProbedAnewAndAllPlayInOrder) {
    testing::TempDir dir;
    const auto& kinds = all_media_kinds();
    auto kind = [&](const std::string& name) {
        return *std::find_if(kinds.begin(), kinds.end(), [&](auto& k) { return k.name == name; });
    };
    // MP3 at 44.1 kHz, then Opus in Ogg at 48 kHz, then ADTS again at 44.1.
    struct Part {
        MediaKind kind;
        double freq;
    };
    std::vector<Part> parts = {{kind("mp3"), 440}, {kind("opus"), 660}, {kind("adts"), 880}};
    std::vector<std::string> bodies;
    for (const auto& p : parts) bodies.push_back(make_media(dir.path(), p.kind, p.freq, 1.0));

    auto dec = decoder::Decoder::open(std::make_unique<PartedSource>(bodies), {});
    ASSERT_TRUE(dec) << dec.error().message;
    // Samples of each run of one rate, in order.
    std::vector<std::pair<uint32_t, std::vector<float>>> runs;
    decoder::DecodedAudio audio;
    for (int guard = 0; guard < 100000; ++guard) {
        auto step = (*dec)->next(audio);
        if (step == decoder::Decoder::Step::Ended) break;
        if (step != decoder::Decoder::Step::Audio) continue;
        // The middle part's rate differs from its neighbours': a new run.
        if (runs.empty() || runs.back().first != audio.sample_rate)
            runs.push_back({audio.sample_rate, {}});
        auto mono = tone::channel(audio.samples, audio.channels, 0);
        runs.back().second.insert(runs.back().second.end(), mono.begin(), mono.end());
    }
    ASSERT_EQ(runs.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].kind.name);
        EXPECT_EQ(runs[i].first, parts[i].kind.rate);
        ASSERT_GT(runs[i].second.size(), runs[i].first / 2);
        std::span<const float> middle(runs[i].second.data() + runs[i].first / 10,
                                      runs[i].first / 2);
        EXPECT_NEAR(tone::dominant_frequency(middle, runs[i].first), parts[i].freq, 3.0);
    }
}

// A rate or channel count no stream has is refused where it first shows:
// in the header at open, in a decoded frame, or in a later part. Each
// error names the value; no audio of the bad format is handed out.
TEST(PartedSource, FormatsNoStreamHasAreRefusedWhereverTheyShow) {
    testing::TempDir dir;
    const std::string good = wav_stream(44100, 2, 16, 44100 * 4);
    // AAC has a 7350 Hz rate; a raw ADTS stream states it only in its frames.
    const std::string adts_7350 = make_media(
        dir.path(), MediaKind{"adts-7350", 7350, 1, {"-c:a", "aac", "-f", "adts"}}, 440.0, 1.0);
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        const char* error;  // in the open error, or the end's when the open succeeds
        bool opens;         // the first part is fine to open
    };
    const std::vector<Case> cases = {
        {"1 Hz, 8-bit mono", {wav_stream(1, 1, 8, 65536)}, "unsupported sample rate: 1 Hz", false},
        {"7 Hz stereo", {wav_stream(7, 2, 16, 65536)}, "unsupported sample rate: 7 Hz", false},
        {"500 kHz",
         {wav_stream(500000, 2, 16, 65536)},
         "unsupported sample rate: 500000 Hz",
         false},
        {"9 channels", {wav_stream(44100, 9, 16, 65536)}, "unsupported channel count: 9", false},
        {"65535 channels",
         {wav_stream(44100, 65535, 16, 1 << 20)},
         "unsupported channel count: 65535",
         false},
        {"rate known only from the frames", {adts_7350}, "unsupported sample rate: 7350 Hz", true},
        {"a later part at 1 Hz",
         {good, wav_stream(1, 1, 8, 65536)},
         "unsupported sample rate: 1 Hz",
         true},
        {"a later part with 9 channels",
         {good, wav_stream(48000, 9, 16, 65536)},
         "unsupported channel count: 9",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dec = decoder::Decoder::open(std::make_unique<PartedSource>(c.parts), {});
        if (!c.opens) {
            ASSERT_FALSE(dec);
            EXPECT_NE(dec.error().message.find(c.error), std::string::npos) << dec.error().message;
            continue;
        }
        ASSERT_TRUE(dec) << dec.error().message;
        decoder::DecodedAudio audio;
        for (int guard = 0; guard < 100000; ++guard) {
            auto step = (*dec)->next(audio);
            if (step == decoder::Decoder::Step::Ended) break;
            if (step == decoder::Decoder::Step::Audio) {
                EXPECT_EQ(audio.sample_rate, 44100u);
                EXPECT_EQ(audio.channels, 2u);
            }
        }
        auto* failed = std::get_if<end::DecodeFailed>(&(*dec)->end_reason());
        ASSERT_NE(failed, nullptr) << to_text((*dec)->end_reason());
        EXPECT_NE(failed->text.find(c.error), std::string::npos) << failed->text;
    }
}

}  // namespace
}  // namespace orvane::audio::test
