// Decode threads against a local HTTP server serving every container and
// codec a station may send: plain, with ICY metadata and joined mid-stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "tests/audio/media.hpp"
#include "tests/support/mpegts.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio::test {
namespace {

using namespace std::chrono_literals;

class DecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir;
        files_ = new std::map<std::string, std::string>;
        for (const auto& kind : all_media_kinds())
            (*files_)[kind.name] = make_media(dir_->path(), kind, 440.0, 3.0);
    }
    static void TearDownTestSuite() {
        delete files_;
        delete dir_;
    }

    // Checks a finished run: one Playing first with the source's format, and
    // 48000 Hz stereo samples holding the 440 Hz tone.
    static void expect_tone(const DecodeRun& run, const MediaKind& kind) {
        ASSERT_TRUE(run.ready);
        ASSERT_FALSE(run.statuses.empty());
        auto* first = std::get_if<status::Playing>(&run.statuses.front());
        ASSERT_NE(first, nullptr) << to_text(run.statuses.front());
        EXPECT_EQ(first->sample_rate, kind.rate);
        EXPECT_EQ(first->channels, kind.channels);
        EXPECT_EQ(first->title, std::nullopt);
        ASSERT_GE(run.samples.size(), kOneSecond);
        // Skip the codec's start-up (priming, the first frame's edge).
        std::span<const float> middle(run.samples.data() + 9600, kOneSecond - 9600);
        auto left = tone::channel(middle, 2, 0);
        auto right = tone::channel(middle, 2, 1);
        EXPECT_NEAR(tone::dominant_frequency(left, 48000), 440.0, 2.0);
        EXPECT_NEAR(tone::amplitude(left, 48000, 440.0), 0.5, 0.1);
        EXPECT_NEAR(tone::amplitude(right, 48000, 440.0), 0.5, 0.1);
    }

    static testing::TempDir* dir_;
    static std::map<std::string, std::string>* files_;
};
testing::TempDir* DecoderTest::dir_ = nullptr;
std::map<std::string, std::string>* DecoderTest::files_ = nullptr;

TEST_F(DecoderTest, EveryFormatPlaysAtTheRightRateChannelsAndTone) {
    AudioStreamServer server;
    for (const auto& kind : all_media_kinds()) {
        SCOPED_TRACE(kind.name);
        // Sent whole, then held open as a live station's connection is. A
        // body that ends is a dropped stream, connected to again with a
        // report of its own; and the decoder may well reach the end of
        // these three seconds before this reader has taken its one, as it
        // runs up to the ring's two seconds ahead (a slowed-down reader
        // lets it).
        const std::string& body = files_->at(kind.name);
        server.add("/" + kind.name, ServedStream{.body = body, .stall_after = body.size()});
        auto run = run_decoder(server.url("/" + kind.name), kOneSecond);
        expect_tone(run, kind);
        std::string seen;
        for (const auto& st : run.statuses) seen += to_text(st) + "\n";
        EXPECT_EQ(run.statuses.size(), 1u) << seen;
    }
}

TEST_F(DecoderTest, IcyInterleavedStreamsPlayAndReportEachTitleChangeOnce) {
    AudioStreamServer server;
    for (const auto& kind : all_media_kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string& body = files_->at(kind.name);
        // About eight blocks per file, two blocks per title: A A B B A A ...
        ServedStream s{.body = body,
                       .metaint = body.size() / 8 + 1,
                       .titles = {"Artist - Song", "Other 'quoted' one"},
                       .blocks_per_title = 2};
        server.add("/icy-" + kind.name, s);
        // Decode to the end so that every block was seen (and the end is
        // not followed by a new connection).
        auto run = run_decoder(server.url("/icy-" + kind.name), SIZE_MAX, 30s, kNoReconnect);
        expect_tone(run, kind);
        // The body's end is reported, never taken as a quiet end.
        EXPECT_EQ(run.statuses.back(), Status(status::Error{"server closed the stream"}));
        // The container reads ahead while opening, so a short file's first
        // title may already be replaced when audio starts: every report must
        // be a change, and the last block's title must come last.
        auto titles = playing_titles(run.statuses);
        ASSERT_GE(titles.size(), 2u);
        EXPECT_EQ(titles[0], std::nullopt);
        for (size_t i = 1; i < titles.size(); ++i) {
            EXPECT_NE(titles[i], titles[i - 1]) << i;
            EXPECT_TRUE(titles[i] == s.titles[0] || titles[i] == s.titles[1]) << *titles[i];
        }
        size_t last_block = body.size() / s.metaint - 1;
        EXPECT_EQ(titles.back(), s.titles[(last_block / 2) % 2]);
    }
}

TEST_F(DecoderTest, MpegAudioAndAdtsJoinedMidFramePlay) {
    AudioStreamServer server;
    for (const auto& kind : all_media_kinds()) {
        if (kind.name != "mp3" && kind.name != "adts" && kind.name != "mp2") continue;
        for (bool icy : {false, true}) {
            SCOPED_TRACE(kind.name + (icy ? " icy" : " plain"));
            std::string path = "/mid-" + kind.name + (icy ? "-icy" : "");
            server.add(path, ServedStream{.body = files_->at(kind.name),
                                          .metaint = icy ? 8192u : 0u,
                                          .titles = {"Mid"},
                                          .start_offset = 1001});
            expect_tone(run_decoder(server.url(path), kOneSecond), kind);
        }
    }
}

TEST_F(DecoderTest, MpegTsTimedId3TitlesAreReportedInOrder) {
    // A station sending MPEG-TS with timed ID3 straight over HTTP: the
    // titles come from the media itself, a second apart.
    const auto& adts = *std::find_if(all_media_kinds().begin(), all_media_kinds().end(),
                                     [](const MediaKind& k) { return k.name == "adts"; });
    const std::string one = testing::id3_title_tag("Timed One"),
                      two = testing::id3_title_tag("Timed Two");
    std::string body;
    for (const auto& segment : testing::mpegts_segments(files_->at(adts.name), 43, {one, two, two}))
        body += segment;
    AudioStreamServer server;
    server.add("/ts", ServedStream{.body = body, .stall_after = body.size()});
    auto run = run_decoder(server.url("/ts"), 2 * kOneSecond);
    expect_tone(run, adts);
    std::vector<std::string> titles;
    for (const auto& t : playing_titles(run.statuses))
        if (t) titles.push_back(*t);
    EXPECT_EQ(titles, (std::vector<std::string>{"Timed One", "Timed Two"}));
}

TEST_F(DecoderTest, LeadingId3TagLargerThanTheProbeWindowIsSkipped) {
    // A 300 KB picture tag ahead of the MP3 frames.
    testing::TempDir dir;
    const auto& mp3 = all_media_kinds().front();
    std::string body = files_->at(mp3.name);
    size_t tag = 300 * 1024;
    std::string header = {'I',
                          'D',
                          '3',
                          3,
                          0,
                          0,
                          static_cast<char>((tag >> 21) & 0x7f),
                          static_cast<char>((tag >> 14) & 0x7f),
                          static_cast<char>((tag >> 7) & 0x7f),
                          static_cast<char>(tag & 0x7f)};
    AudioStreamServer server;
    server.add("/id3", ServedStream{.body = header + std::string(tag, '\x55') + body});
    expect_tone(run_decoder(server.url("/id3"), kOneSecond), mp3);
}

TEST_F(DecoderTest, StartFailuresEndInOneErrorAndNoReadySignal) {
    std::mt19937 rng(7);
    std::string random(64 * 1024, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    std::string text;
    while (text.size() < 20000) text += "<html><body>This station has moved.</body></html>\n";

    AudioStreamServer server;
    server.add("/random", ServedStream{.body = random});
    server.add("/text", ServedStream{.body = text});
    server.add("/empty", ServedStream{.body = ""});
    struct Case {
        std::string name;
        std::string url;
        std::string error_prefix;
    };
    std::vector<Case> cases = {
        {"random bytes", server.url("/random"), "probe failed: "},
        {"text", server.url("/text"), "probe failed: "},
        {"empty body", server.url("/empty"), "probe failed: "},
        {"404", server.url("/missing"), "The requested URL returned error: 404"},
        {"not a web URL", "file:///etc/passwd", "Protocol \"file\" not supported"},
        {"connection refused", "http://127.0.0.1:1/x", "Failed to connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = run_decoder(c.url, kOneSecond);
        EXPECT_FALSE(run.ready);
        EXPECT_TRUE(run.samples.empty());
        ASSERT_EQ(run.statuses.size(), 1u);
        auto* err = std::get_if<status::Error>(&run.statuses[0]);
        ASSERT_NE(err, nullptr) << to_text(run.statuses[0]);
        EXPECT_TRUE(err->message.starts_with(c.error_prefix)) << err->message;
    }
}

}  // namespace
}  // namespace orvane::audio::test
