// `orvane play URL` end to end: the real binary plays an Icecast mount into
// the recording ALSA device and prints exactly the expected lines.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/alsa_capture.hpp"
#include "tests/support/icecast.hpp"
#include "tests/support/tone.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// Waits until the file holds `needle`; false after `timeout`.
bool wait_for_text(const std::filesystem::path& p, const std::string& needle,
                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The file is read afresh on each pass and searched before the clock is checked, so text
    // already there is found even with a zero timeout.
    while (read_text(p).find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(PlayCommand, PrintsThePlayingLineAndEveryStatus) {
    TempDir dir;
    AlsaCapture capture(dir.path(), {.rate = 48000, .channels = 2});
    IcecastServer server;
    server.feed({.mount = "/live", .frequency = 440});
    const std::string url = server.url("/live");
    const auto out = dir / "stdout.txt";

    BackgroundProcess player({ORVANE_BINARY, "play", url}, {.env = capture.env()}, out);
    // The needle runs to the newline, so the untitled Playing line is complete before the title
    // changes. Setting the title sooner could put it into the first Playing line and break the
    // exact comparison below.
    ASSERT_TRUE(wait_for_text(out, "title: None }\n", 8s)) << read_text(out);
    ASSERT_TRUE(server.set_title("/live", "Ночь — \"Live\"\tSet"));
    ASSERT_TRUE(wait_for_text(out, "Set\") }\n", 8s)) << read_text(out);
    // A surplus status line printed within this pause makes the exact comparison fail.
    std::this_thread::sleep_for(300ms);
    player.stop(SIGINT);

    // The quotes and the tab in the title are printed escaped, while the Cyrillic letters and the
    // dash stay as they are. The rate shown is 44100 although the capture device is set to 48000.
    EXPECT_EQ(read_text(out),
              "playing " + url +
                  " (ctrl-c to stop)\n"
                  "status: Buffering\n"
                  "status: Playing { sample_rate: 44100, channels: 2, title: None }\n"
                  "status: Playing { sample_rate: 44100, channels: 2, title: "
                  "Some(\"Ночь — \\\"Live\\\"\\tSet\") }\n");
    // And it was heard.
    auto rec = tone::channel(capture.samples(), 2);
    // `last(24000)` on a shorter span is undefined, so this must stop the test first. At 48000 Hz
    // those samples are the final half second of one channel, which leaves the start of playback
    // out of the measurement.
    ASSERT_GT(rec.size(), 24000u);
    EXPECT_NEAR(tone::dominant_frequency(std::span(rec).last(24000), 48000), 440.0, 1.5);
}

TEST(PlayCommand, UnreachableStreamReportsAnError) {
    TempDir dir;
    AlsaCapture capture(dir.path(), {.rate = 48000, .channels = 2});
    const std::string url = "http://127.0.0.1:" + std::to_string(free_port()) + "/none";
    const auto out = dir / "stdout.txt";
    BackgroundProcess player({ORVANE_BINARY, "play", url}, {.env = capture.env()}, out);
    ASSERT_TRUE(wait_for_text(out, "status: Error(", 8s)) << read_text(out);
    player.stop(SIGINT);
    const std::string text = read_text(out);
    // `rfind` with position 0 can match only at the very start, so this is a prefix check; the
    // error's wording after the opening quote is left open.
    EXPECT_EQ(
        text.rfind("playing " + url + " (ctrl-c to stop)\nstatus: Buffering\nstatus: Error(\"", 0),
        0u)
        << text;
}

TEST(PlayCommand, EndsWhenItsReaderGoes) {
    TempDir dir;
    AlsaCapture capture(dir.path(), {.rate = 48000, .channels = 2});
    const std::string url = "http://127.0.0.1:" + std::to_string(free_port()) + "/none";
    // The pipeline ends only when both ends have: `head` after two lines,
    // and the player once it sees nobody reads its reports.
    ProcessOptions opts{.env = capture.env(), .timeout = 15s};
    // The arguments after the script become `$0` and `$1`, so the quoted path and URL reach the
    // player without being split by the shell.
    auto r = run_process({"sh", "-c", "\"$0\" play \"$1\" | head -2", ORVANE_BINARY, url}, opts);
    EXPECT_FALSE(r.timed_out);
    // A pipeline's status is that of its last command, so this zero comes from `head` and says
    // nothing about the player's own exit code.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "playing " + url + " (ctrl-c to stop)\nstatus: Buffering\n");
}

TEST(PlayCommand, NoSoundDeviceExitsWithTheError) {
    TempDir dir;
    auto r =
        run_process({ORVANE_BINARY, "play", "http://127.0.0.1:9/x"},
                    {.env = {{"ALSA_CONFIG_PATH", write_missing_card_config(dir.path()).string()}},
                     .timeout = 10s});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: no output device\n");
    // Not even the "playing" line may appear on stdout when the device is missing.
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace orvane::testing
