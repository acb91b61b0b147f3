// Compressed answers that unpack to gigabytes, through the real program as a
// user meets them: `orvane play URL` and `orvane --name`. Each ends in an
// error that names the limit, with the program's peak memory far below what
// the answer unpacks to.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/alsa_capture.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/bombs.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMiB = 1u << 20;

#ifdef ORVANE_SANITIZED
// A sanitized player keeps shadow memory beside every byte it holds: its
// outcome and requests are checked here, its memory in the plain build.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif

TEST(HostileBytes, CompressionBombsEndInAnErrorNamingTheLimit) {
    struct Row {
        std::string name;
        std::vector<std::string> args;  // after the program; "URL" is the served path's URL
        std::string path;
        ServedStream served;
        std::string error;  // part of the error the program prints
        long peak_mb;       // the most it may hold resident
    };
    const std::vector<Row> rows = {
        {"playlist unpacking to 2 GiB with zstd",
         {"play", "URL"},
         "/list.m3u",
         {.body = zstd_zeros(2048 * kMiB),
          .content_type = "audio/x-mpegurl",
          .content_encoding = "zstd"},
         "which was not asked for",
         150},
        {"playlist unpacking to 512 MiB with gzip",
         {"play", "URL"},
         "/list.m3u",
         {.body = gzip_zeros(512 * kMiB),
          .content_type = "audio/x-mpegurl",
          .content_encoding = "gzip"},
         "the limit for compression not asked for",
         150},
        {"MP3 stream sent gzip-compressed unasked, 512 MiB of zeros",
         {"play", "URL"},
         "/stream",
         {.body = gzip_zeros(512 * kMiB), .content_type = "audio/mpeg", .content_encoding = "gzip"},
         "the limit for compression not asked for",
         150},
        {"directory search answer unpacking to 2 GiB with zstd",
         {"--name", "jazz"},
         "/json/stations/search",
         {.body = zstd_zeros(2048 * kMiB),
          .content_type = "application/json",
          .content_encoding = "zstd"},
         "which was not asked for",
         150},
        {"directory search answer unpacking to 300 MiB with gzip",
         {"--name", "jazz"},
         "/json/stations/search",
         {.body = gzip_zeros(300 * kMiB),
          .content_type = "application/json",
          .content_encoding = "gzip"},
         "answer larger than the 256 MiB limit",
         600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        AlsaCapture capture(dir.path(), {.rate = 48000, .channels = 2});
        AudioStreamServer server;
        server.add(row.path, row.served);
        ProcessOptions opts{.env = capture.env()};
        opts.env["ORVANE_DIRECTORY_URL"] = server.url("");
        opts.env["ORVANE_DATA_DIR"] = (dir / "data").string();
        std::vector<std::string> argv = {ORVANE_BINARY};
        for (const auto& a : row.args) argv.push_back(a == "URL" ? server.url(row.path) : a);
        const auto out = dir / "out.txt";

        BackgroundProcess program(argv, opts, out);
        // Unpacking 256 MiB takes a second or two, longer on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (program.running() && read_text(out).find(row.error) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        program.stop(SIGINT);
        const std::string text = read_text(out);
        std::printf("%s: %ld MiB peak, %zu requests\n", row.name.c_str(),
                    program.peak_memory_kb() / 1024, server.requests());
        EXPECT_NE(text.find(row.error), std::string::npos) << text;
        EXPECT_GT(program.peak_memory_kb(), 0);
        if (kMeasureMemory) {
            EXPECT_LT(program.peak_memory_kb(), row.peak_mb * 1024) << text;
        }
        EXPECT_EQ(server.requests(), 1u);
    }
}

}  // namespace
}  // namespace orvane::testing
