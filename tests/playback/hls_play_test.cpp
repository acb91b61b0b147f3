// `orvane play URL` on HLS streams and playlist URLs made by ffmpeg and
// served from 127.0.0.1: the recording ALSA device must hold each tone.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/alsa_capture.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/live_hls.hpp"
#include "tests/support/mpegts.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binary mode matters because packed AAC and MPEG-TS segments go through here as well as
// playlists. The stream closes on return, so a player started next finds the whole file.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. False means that it did not hold at the last poll.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs ffmpeg on a `seconds`-long `freq` Hz sine with the output options.
void ffmpeg(double freq, double seconds, const std::vector<std::string>& output,
            const fs::path& cwd) {
    // Output names in the callers are relative, so running in `cwd` is what puts the files in the
    // served directory.
    auto r = run_process(tone::sine_command(freq, 44100, seconds, true, output),
                         {.cwd = cwd, .timeout = 60s});
    // ASSERT_EQ leaves only the function it stands in: after a failed encode the failure is
    // recorded, but the calling test runs on.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// What one run of the player left behind, taken after it was stopped. One entry of `left` is one
// frame, so 4800 entries are a tenth of a second.
struct Played {
    std::string out;
    std::vector<float> left;  // the recording's left channel, 48000 Hz
};

// Plays `url` until `seconds` of sound were recorded after the first
// Playing line, an error is printed or 12 s pass, then stops the player.
Played play(const std::string& url, double seconds) {
    // Each call gets its own directory, so the status lines and the recording of an earlier run in
    // the same test cannot satisfy this one.
    TempDir dir;
    AlsaCapture capture(dir.path(), {.rate = 48000, .channels = 2});
    const auto out = dir / "stdout.txt";
    BackgroundProcess player({ORVANE_BINARY, "play", url}, {.env = capture.env()}, out);
    // The result is not needed: the output is read again below, and after an error or a timeout
    // without a Playing line the second wait is skipped.
    wait_for(
        [&] {
            return read_text(out).find("status: Playing") != std::string::npos ||
                   read_text(out).find("status: Error") != std::string::npos;
        },
        12s);
    if (read_text(out).find("status: Playing") != std::string::npos) {
        // The count covers both channels, so a second is 2 x 48000 = 96000 samples: 1.5 s asks for
        // 144000 more. It starts from what is recorded now, so anything captured before the
        // Playing line was seen does not count towards `seconds`.
        size_t want = capture.sample_count() + static_cast<size_t>(seconds * 96000);
        wait_for(
            [&] {
                // An error after Playing also ends the wait, so a test may ask for more sound than
                // its stream holds and still return soon after the failure.
                return capture.sample_count() >= want ||
                       read_text(out).find("status: Error") != std::string::npos;
            },
            12s);
    }
    player.stop(SIGINT);
    return {read_text(out), tone::channel(capture.samples(), 2)};
}

// Judges only the last half second, so for a stream that changes its tone `freq` is the one
// expected at the end.
void expect_tone(const Played& p, double freq) {
    ASSERT_NE(p.out.find("status: Playing"), std::string::npos) << p.out;
    // The span's last(24000) below needs at least that many samples; this check has to come first.
    ASSERT_GT(p.left.size(), 24000u) << p.out;
    EXPECT_NEAR(tone::dominant_frequency(std::span(p.left).last(24000), 48000), freq, 2.0) << p.out;
}

// Every test gets a fresh directory that is also the web root: a file written to `dir_` can be
// fetched at once under url() with the same name.
class HlsPlay : public ::testing::Test {
protected:
    TempDir dir_;
    // Takes its path from `dir_`, which therefore has to be declared first, since members are
    // initialised in order of declaration.
    AudioStreamServer server_{{{"/s", dir_.path().string()}}};
    std::string url(const std::string& name) { return server_.url("/s/" + name); }
};

TEST_F(HlsPlay, LiveSlidingWindowsInMpegTsAndFmp4) {
    // `name` is both the encoder's directory and the path in the URL, so it must differ between
    // cases.
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        double freq;
    };
    std::vector<Case> cases = {{"ts", {}, 440}, {"fmp4", {"-hls_segment_type", "fmp4"}, 660}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoder lives to the end of the loop body and so spans the playback, which needs new
        // segments to appear while it runs.
        LiveHlsEncoder encoder(
            dir_ / c.name,
            {.frequency = c.freq, .segment_seconds = 1, .list_size = 4, .output = c.extra});
        // Three segments listed: a live edge with room before it.
        ASSERT_TRUE(encoder.wait_for_segments(3, 15s));
        // Longer than a window of four segments: reloads must bring more.
        auto p = play(url(c.name + "/live.m3u8"), 5.0);
        expect_tone(p, c.freq);
        EXPECT_EQ(p.out.find("status: Error"), std::string::npos) << p.out;
    }
}

TEST_F(HlsPlay, VodMasterWithAFallbackVariantAndAes128) {
    // VOD in TS with an end list, encrypted with AES-128.
    write_text(dir_ / "enc.key", "0123456789abcdef");
    // The first line is the key's URI as ffmpeg writes it into the playlist, the second the file
    // ffmpeg itself reads the key from. The player thus fetches over HTTP the same 16 bytes that
    // encrypted the segments.
    write_text(dir_ / "key_info", url("enc.key") + "\n" + (dir_ / "enc.key").string() + "\n");
    ffmpeg(550, 4.0,
           {"-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
            "-hls_key_info_file", "key_info", "vod.m3u8"},
           dir_.path());
    // Without this check, a playlist that came out unencrypted would let the test pass without any
    // decryption.
    ASSERT_NE(read_text(dir_ / "vod.m3u8").find("METHOD=AES-128"), std::string::npos);
    // The better variant's playlist is missing: the next one plays.
    write_text(dir_ / "master.m3u8",
               "#EXTM3U\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=256000,CODECS=\"mp4a.40.2\"\nmissing.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nvod.m3u8\n");
    expect_tone(play(url("master.m3u8"), 1.5), 550);
}

TEST_F(HlsPlay, PackedAdtsWithId3TitlesAndADiscontinuityToMp3) {
    ffmpeg(440, 3.0,
           {"-c:a", "aac", "-f", "segment", "-segment_time", "1", "-segment_format", "adts",
            "a%d.aac"},
           dir_.path());
    ffmpeg(880, 4.0,
           {"-c:a", "libmp3lame", "-f", "segment", "-segment_time", "1", "-segment_format", "mp3",
            "m%d.mp3"},
           dir_.path());
    // A segment is cut at a frame boundary and can run slightly over its nominal second; a target
    // duration of 2 leaves room for that.
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    for (int i = 0; i < 3; ++i) {
        std::string name = "t" + std::to_string(i) + ".aac";
        // The tag's bytes go straight in front of the first ADTS frame, so the decoder's input
        // starts only after the tag.
        write_text(dir_ / name, id3_title_tag("Packed One") +
                                    read_text(dir_ / ("a" + std::to_string(i) + ".aac")));
        list += "#EXTINF:1.0,\n" + name + "\n";
    }
    // From here the codec changes from AAC to MP3, so the decoder set up for the first three
    // segments cannot serve the rest.
    list += "#EXT-X-DISCONTINUITY\n";
    for (int i = 0; i < 4; ++i) list += "#EXTINF:1.0,\nm" + std::to_string(i) + ".mp3\n";
    list += "#EXT-X-ENDLIST\n";
    write_text(dir_ / "packed.m3u8", list);
    // The AAC part lasts about 3 s, so 4.5 s ends some 1.5 s into the MP3 part, and the last half
    // second that expect_tone() hears must be 880 Hz.
    auto p = play(url("packed.m3u8"), 4.5);
    expect_tone(p, 880);
    EXPECT_NE(p.out.find("Packed One"), std::string::npos) << p.out;
}

TEST_F(HlsPlay, MpegTsWithTimedId3TitlesInOrder) {
    ffmpeg(440, 5.0, {"-c:a", "aac", "-f", "adts", "tone.aac"}, dir_.path());
    const std::string adts = read_text(dir_ / "tone.aac");
    const std::string one = id3_title_tag("Timed One"), two = id3_title_tag("Timed Two");
    struct Case {
        std::string name;
        TimedId3Options options;
    };
    // Both cases carry the same titles; the second leaves out the descriptor, so the titles have
    // to be found by stream type alone.
    const std::vector<Case> cases = {{"descriptor", {}},
                                     {"stream_type_alone", {.descriptor = false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 43 frames of 1024 samples: a second a segment. Each segment
        // repeats its title, as packagers do; the third brings the next.
        auto segments = mpegts_segments(adts, 43, {one, one, two, two, two}, c.options);
        // The second title first comes with the third segment, so a shorter list could not show
        // the change.
        ASSERT_GE(segments.size(), 4u);
        std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (size_t i = 0; i < segments.size(); ++i) {
            const std::string name = c.name + std::to_string(i) + ".ts";
            write_text(dir_ / name, segments[i]);
            list += "#EXTINF:1.0,\n" + name + "\n";
        }
        list += "#EXT-X-ENDLIST\n";
        write_text(dir_ / (c.name + ".m3u8"), list);
        // The third segment starts after 2 x 43 x 1024 / 44100, about 2 s, so 3.5 s takes in the
        // change of title with over a second to spare.
        auto p = play(url(c.name + ".m3u8"), 3.5);
        expect_tone(p, 440);
        // find() gives the first occurrence, so repeats of a title in later segments do not affect
        // the order compared.
        const size_t first = p.out.find("Timed One"), second = p.out.find("Timed Two");
        ASSERT_NE(first, std::string::npos) << p.out;
        ASSERT_NE(second, std::string::npos) << p.out;
        EXPECT_LT(first, second) << p.out;
    }
}

TEST_F(HlsPlay, UnsupportedEncryptionAndMissingSegmentsEndInErrors) {
    ffmpeg(440, 4.0,
           {"-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod", "gap.m3u8"},
           dir_.path());
    // Segments from the third on are gone: what there is plays, then the
    // failed fetch ends the stream with its error. A complete playlist is
    // not connected to again (that would replay it): no more sound than the
    // two segments hold.
    fs::remove(dir_ / "gap2.ts");
    fs::remove(dir_ / "gap3.ts");
    // Asks for more than the two remaining segments hold, so it is the error line that ends the
    // wait, not the amount of sound.
    auto gap = play(url("gap.m3u8"), 6.0);
    ASSERT_NE(gap.out.find("status: Playing"), std::string::npos) << gap.out;
    // A window of 4800 samples holds 44 whole cycles of 440 Hz; an incomplete window at the end is
    // left out. Two segments of about 1 s give about 20 windows. The lower bound allows for a
    // quiet start and lost edges, while a replay would bring about 40 and break the upper bound.
    size_t tone_windows = 0;  // tenths of a second holding the tone
    for (size_t at = 0; at + 4800 <= gap.left.size(); at += 4800)
        if (tone::amplitude(std::span(gap.left).subspan(at, 4800), 48000, 440.0) > 0.3)
            ++tone_windows;
    EXPECT_GE(tone_windows, 10u) << gap.out;
    EXPECT_LE(tone_windows, 25u) << gap.out;
    EXPECT_NE(gap.out.find("status: Error("), std::string::npos) << gap.out;
    EXPECT_EQ(gap.out.find("Reconnecting"), std::string::npos) << gap.out;

    // The listed segment gap0.ts still exists, so a failed segment fetch cannot be the cause; the
    // full error text is matched to tell this refusal from other errors.
    write_text(dir_ / "sample_aes.m3u8",
               "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
               "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"enc.key\",KEYFORMAT=\"identity\"\n"
               "#EXTINF:1.0,\ngap0.ts\n#EXT-X-ENDLIST\n");
    auto sample_aes = play(url("sample_aes.m3u8"), 1.0);
    EXPECT_NE(sample_aes.out.find("status: Error(\"unsupported HLS encryption\")"),
              std::string::npos)
        << sample_aes.out;
}

TEST_F(HlsPlay, PlaylistFilesWithADeadFirstEntry) {
    ffmpeg(330, 6.0, {"-c:a", "libmp3lame", "-f", "mp3", "tone.mp3"}, dir_.path());
    // Nothing in this test listens on that port, so the first entry fails at the connection,
    // before any answer.
    const std::string dead = "http://127.0.0.1:" + std::to_string(free_port()) + "/dead";
    const std::string live = url("tone.mp3");
    struct Case {
        std::string name;
        std::string body;
    };
    std::vector<Case> cases = {
        {"list.pls",
         "[playlist]\nNumberOfEntries=2\nFile1=" + dead + "\nFile2=" + live + "\nVersion=2\n"},
        {"list.m3u", "#EXTM3U\n#EXTINF:-1,Dead\n" + dead + "\n#EXTINF:-1,Live\n" + live + "\n"},
        {"list.asx", "<asx version=\"3.0\"><entry><ref href=\"" + dead +
                         "\"/></entry><entry><ref href=\"" + live + "\"/></entry></asx>\n"},
        {"list.xspf",
         "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
         "<trackList><track><location>" +
             dead + "</location></track><track><location>" + live +
             "</location></track></trackList></playlist>\n"},
        // A playlist whose first entry is itself: the loop is refused.
        {"self.m3u", url("self.m3u") + "\n" + url("list.pls") + "\n"},
    };
    // The order of the cases matters: self.m3u names list.pls as its second entry, and that file
    // exists only because the first case wrote it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir_ / c.name, c.body);
        // play() stops waiting at an Error line, so a dead entry reported as an error before the
        // live one plays can end the run without the tone.
        expect_tone(play(url(c.name), 1.0), 330);
    }
}

TEST_F(HlsPlay, PlaylistEntriesAreTriedUntilOnePlaysNotUntilOneAnswers) {
    ffmpeg(330, 6.0, {"-c:a", "libmp3lame", "-f", "mp3", "tone.mp3"}, dir_.path());
    std::string page;
    while (page.size() < 20000) page += "<html><body>This station has moved.</body></html>\n";
    // The fixed seed gives the same noise on every run, so whether the decoder rejects it does not
    // vary from run to run.
    std::mt19937 rng(7);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // Both answer 200: only opening the decoder tells them from audio.
    server_.add("/page", ServedStream{.body = page, .content_type = "text/html"});
    // The content type claims MP3, so this entry cannot be ruled out by its header as the HTML
    // page could.
    server_.add("/noise", ServedStream{.body = noise, .content_type = "audio/mpeg"});
    const std::string bad = server_.url("/page") + "\n" + server_.url("/noise") + "\n";

    write_text(dir_ / "third.m3u", bad + url("tone.mp3") + "\n");
    auto third = play(url("third.m3u"), 1.0);
    expect_tone(third, 330);
    // Failed entries must stay unreported as long as a later one plays.
    EXPECT_EQ(third.out.find("status: Error"), std::string::npos) << third.out;

    write_text(dir_ / "none.m3u", bad);
    auto none = play(url("none.m3u"), 1.0);
    // Only the start of the message is matched, so the detail after it may differ.
    EXPECT_NE(none.out.find("status: Error(\"probe failed"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("status: Playing"), std::string::npos) << none.out;
}

}  // namespace
}  // namespace orvane::testing
