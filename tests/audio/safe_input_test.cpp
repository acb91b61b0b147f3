// What a station's server sends that must not reach the demuxer as it is:
// compressed answers are decoded first, and playlists that name local files
// or other URLs never make FFmpeg open anything by itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/audio/media.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio::test {
namespace {

using namespace std::chrono_literals;

TEST(CompressedAnswer, GzipAndDeflateBodiesAreDecodedBeforeTheProbe) {
    testing::TempDir dir;
    const MediaKind& mp3 = all_media_kinds().front();
    std::string body = make_media(dir.path(), mp3, 440.0, 2.0);
    struct Case {
        std::string encoding;
        std::vector<std::string> compressor;
    };
    std::vector<Case> cases = {
        {"gzip", {"gzip", "-c", "-n"}},
        {"deflate",
         {"python3", "-c",
          "import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))"}},
    };
    AudioStreamServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        auto packed = testing::run_process(c.compressor, {.stdin_data = body});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        ASSERT_NE(packed.out, body);
        server.add("/" + c.encoding, ServedStream{.body = packed.out,
                                                  .content_type = "audio/mpeg",
                                                  .content_encoding = c.encoding});
        auto run = run_decoder(server.url("/" + c.encoding), kOneSecond);
        ASSERT_TRUE(run.ready);
        ASSERT_GE(run.samples.size(), kOneSecond);
        std::span<const float> middle(run.samples.data() + 9600, kOneSecond - 9600);
        EXPECT_NEAR(tone::dominant_frequency(tone::channel(middle, 2, 0), 48000), 440.0, 2.0);
    }
}

// A header stating an absurd format is refused before anything is decoded:
// at 1 Hz every sample would become 48,000 at the device's rate (1.5 GB
// within a second). The error names the value and memory stays flat.
TEST(HostileStream, AbsurdWavFormatsEndInAnErrorNamingTheValue) {
    struct Case {
        const char* what;
        std::string body;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"1 Hz, 8-bit mono", wav_stream(1, 1, 8, 4 << 20), "unsupported sample rate: 1 Hz"},
        {"500 kHz stereo", wav_stream(500000, 2, 16, 4 << 20),
         "unsupported sample rate: 500000 Hz"},
        {"9 channels", wav_stream(44100, 9, 16, 4 << 20), "unsupported channel count: 9"},
    };
    AudioStreamServer server;
    const size_t peak_before = peak_resident_bytes();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string path = "/wav" + std::to_string(i);
        server.add(path, ServedStream{.body = cases[i].body, .content_type = "audio/wav"});
        auto run = run_decoder(server.url(path), kOneSecond, 20s, kNoReconnect);
        EXPECT_FALSE(run.ready);
        EXPECT_TRUE(run.samples.empty());
        ASSERT_EQ(run.statuses.size(), 1u);
        auto* err = std::get_if<status::Error>(&run.statuses[0]);
        ASSERT_NE(err, nullptr) << to_text(run.statuses[0]);
        EXPECT_NE(err->message.find(cases[i].error), std::string::npos) << err->message;
    }
#ifndef ORVANE_SANITIZED
    // A sanitizer's quarantine keeps freed memory resident: the plain build
    // measures it.
    EXPECT_LT(peak_resident_bytes() - peak_before, size_t{100} << 20);
#else
    (void)peak_before;
#endif
}

// A FIFO that records whether anyone opened it for reading: a reader's open
// blocks until a writer comes, so a non-blocking writer's open succeeds
// exactly while someone is waiting to read it.
class FifoWatch {
public:
    explicit FifoWatch(std::filesystem::path path) : path_(std::move(path)) {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        thread_ = std::thread([this] {
            while (!done_.load()) {
                int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened_.store(true);
                    ::close(fd);  // lets the reader go on, to an empty file
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    }
    ~FifoWatch() {
        done_.store(true);
        thread_.join();
    }
    bool opened() const { return opened_.load(); }

private:
    std::filesystem::path path_;
    std::atomic<bool> done_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

TEST(HostilePlaylist, LocalFilesNamedInAnAnswerAreNeverOpened) {
    testing::TempDir dir;
    auto marker = dir.path() / "marker.ts";
    FifoWatch watch(marker);
    std::string path = marker.string();
    struct Case {
        std::string name;
        std::string body;
        std::string type;
    };
    std::vector<Case> cases = {
        {"m3u8 absolute path",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + path + "\n#EXT-X-ENDLIST\n",
         "application/vnd.apple.mpegurl"},
        {"m3u8 file URL",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile://" + path + "\n#EXT-X-ENDLIST\n",
         "audio/mpegurl"},
        {"m3u8 relative path", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nmarker.ts\n",
         "application/octet-stream"},
        {"ffconcat", "ffconcat version 1.0\nfile '" + path + "'\nfile 'file:" + path + "'\n",
         "text/plain"},
        {"sdp",
         "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
         "m=audio 5004 RTP/AVP 14\n",
         "application/sdp"},
    };
    AudioStreamServer server;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string url_path = "/hostile" + std::to_string(i);
        server.add(url_path, ServedStream{.body = cases[i].body, .content_type = cases[i].type});
        auto run = run_decoder(server.url(url_path), kOneSecond, 20s);
        EXPECT_FALSE(run.ready);
        EXPECT_TRUE(run.samples.empty());
        ASSERT_EQ(run.statuses.size(), 1u);
        EXPECT_NE(std::get_if<status::Error>(&run.statuses[0]), nullptr)
            << to_text(run.statuses[0]);
        EXPECT_FALSE(watch.opened());
    }
}

}  // namespace
}  // namespace orvane::audio::test
