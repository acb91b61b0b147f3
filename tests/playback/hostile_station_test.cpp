// `orvane play URL` against stations that answer the way a broken or
// hostile one can, one row each: the player must come to the status the row
// names (an error that says why, or playing on, or the end), with its peak
// memory bounded under a capped address space and a bounded number of
// requests counted at the server.
//
// A row is what the server sends (set up on a fresh server, opened at
// `path`), the status line the player must print, the most requests it may
// make, and how long it must then keep going with its memory still bounded.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/alsa_capture.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#ifdef ORVANE_SANITIZED
// A sanitized player reserves terabytes of shadow memory and takes several
// times the memory: its outcome and requests are checked, not its memory.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif
// The player's address space: a runaway allocation fails in the child.
constexpr size_t kAddressSpace = size_t{2} << 30;
// Its resident memory at the peak: what playing a stream takes, with room.
constexpr long kPeakMib = 128;
// How long a row may take to reach its status.
constexpr auto kReachWithin = 20s;

constexpr const char* kHlsType = "application/vnd.apple.mpegurl";

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

ServedStream playlist(std::string body, const char* type = kHlsType) {
    return ServedStream{.body = std::move(body), .content_type = type};
}

struct Row {
    std::string what;
    std::function<void(AudioStreamServer&)> serve;
    std::string expect;  // a line the player prints, from its start
    size_t max_requests;
    std::chrono::milliseconds hold{0};  // then plays on this long
    std::string path = "/start";
    long max_peak_mib = kPeakMib;
};

struct Outcome {
    std::string out;  // everything the player printed
    bool reached = false;
    long peak_mib = 0;
    size_t requests = 0;
};

Outcome run_row(const Row& row, const std::vector<ServedFolder>& folders) {
    TempDir dir;
    AlsaCapture capture(dir.path(), {.rate = 48000, .channels = 2});
    AudioStreamServer server(folders);
    row.serve(server);
    const auto out = dir / "stdout.txt";
    Outcome o;
    ProcessOptions options{.env = capture.env()};
    if (kMeasureMemory) options.address_space_bytes = kAddressSpace;
    BackgroundProcess player({ORVANE_BINARY, "play", server.url(row.path)}, options, out);
    const std::string want = "status: " + row.expect;
    const auto deadline = std::chrono::steady_clock::now() + kReachWithin;
    while (std::chrono::steady_clock::now() < deadline && player.running()) {
        o.out = read_text(out);
        o.reached = o.out.find(want) != std::string::npos;
        // Another error is an end too: no use waiting for the one wanted.
        if (o.reached || o.out.find("status: Error(") != std::string::npos) break;
        std::this_thread::sleep_for(20ms);
    }
    if (o.reached) std::this_thread::sleep_for(row.hold);
    player.stop(SIGINT);
    o.out = read_text(out);
    o.peak_mib = player.peak_memory_kb() / 1024;
    o.requests = server.requests();
    return o;
}

// A VOD playlist of a few seconds of MP3 in TS segments made by ffmpeg,
// its end tag taken out.
void make_vod_without_end(const fs::path& dir) {
    auto r = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "libmp3lame",
                          "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod", "vod.m3u8"},
                         {.cwd = dir, .timeout = 60s});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string list = read_text(dir / "vod.m3u8");
    const size_t end = list.find("#EXT-X-ENDLIST");
    ASSERT_NE(end, std::string::npos) << list;
    std::ofstream(dir / "vod.m3u8", std::ios::binary | std::ios::trunc) << list.substr(0, end);
}

TEST(HostileStation, EndsInAnErrorOrPlaysOnWithinBoundedMemoryAndRequests) {
    TempDir files;
    make_vod_without_end(files.path());
    const size_t vod_segments = 3;

    const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    const std::string many_segments = repeat("#EXTINF:2,\ns.ts\n", 20000);
    auto fresh = std::make_shared<std::atomic<size_t>>(0);

    const std::vector<Row> rows = {
        {"an HLS playlist with a 1 MB #EXT-X-KEY URI, then 20,000 segments",
         [&](AudioStreamServer& s) {
             s.add("/start", playlist(media + "#EXT-X-KEY:METHOD=AES-128,URI=\"" +
                                      std::string(1 << 20, 'k') + "\"\n" + many_segments));
         },
         "Error(\"HLS playlist line 3 is longer than 4096 bytes\")", 1},
        {"the same with a 600 KB #EXT-X-MAP URI",
         [&](AudioStreamServer& s) {
             s.add("/start", playlist(media + "#EXT-X-MAP:URI=\"" + std::string(600 << 10, 'm') +
                                      "\"\n" + many_segments));
         },
         "Error(\"HLS playlist line 3 is longer than 4096 bytes\")", 1},
        {"a master playlist with a 180,000-entry CODECS list and 200 audio renditions",
         [&](AudioStreamServer& s) {
             std::string body = "#EXTM3U\n";
             for (int i = 0; i < 200; ++i)
                 body += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\",URI=\"r" +
                         std::to_string(i) + ".m3u8\"\n";
             body += "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\",CODECS=\"" +
                     repeat("mp4a.40.2,", 180000) + "\"\nv.m3u8\n";
             s.add("/start", playlist(body));
         },
         "Error(\"HLS playlist line 202 is longer than 4096 bytes\")", 1},
        {"a master playlist of 200 variants and 200 renditions, none of them there",
         [&](AudioStreamServer& s) {
             std::string body = "#EXTM3U\n";
             for (int i = 0; i < 200; ++i)
                 body += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\",URI=\"r" +
                         std::to_string(i) +
                         ".m3u8\"\n#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(i + 1) +
                         ",AUDIO=\"a\"\nv" + std::to_string(i) + ".m3u8\n";
             s.add("/start", playlist(body));
         },
         "Error(\"gave up after trying 100 playlist entries\")", 100},
        {".m3u playlists whose every entry is another fresh .m3u of 100 entries",
         [fresh](AudioStreamServer& s) {
             s.add_generated("/fan/", [fresh](const std::string&) {
                 std::string body = "#EXTM3U\n";
                 for (int i = 0; i < 100; ++i) body += std::to_string(++*fresh) + ".m3u\n";
                 return playlist(body, "audio/x-mpegurl");
             });
         },
         "Error(\"gave up after trying 100 playlist entries\")", 100, 0ms, "/fan/start.m3u"},
        {"a VOD HLS playlist without #EXT-X-ENDLIST, played to its end", [](AudioStreamServer&) {},
         "Idle(\"stream ended\")", 1 + vod_segments, 500ms, "/files/vod.m3u8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome o = run_row(row, {{"/files", files.path().string()}});
        std::printf("%s: %ld MiB peak, %zu requests\n", row.what.c_str(), o.peak_mib, o.requests);
        EXPECT_TRUE(o.reached) << "wanted status: " << row.expect << "\n" << o.out;
        if (!row.expect.starts_with("Error")) {
            EXPECT_EQ(o.out.find("status: Error("), std::string::npos) << o.out;
        }
        if (kMeasureMemory) {
            EXPECT_LE(o.peak_mib, row.max_peak_mib);
        }
        EXPECT_LE(o.requests, row.max_requests);
    }
}

}  // namespace
}  // namespace orvane::testing
