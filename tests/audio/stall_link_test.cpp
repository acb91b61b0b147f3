// Read-ahead over a link that drops out: a real Icecast station behind a
// local proxy that caps the link at three times the stream's rate and
// stops it now and then, played by the whole engine with time-shift on
// into the recording device.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/audio/engine.hpp"
#include "tests/support/alsa_capture.hpp"
#include "tests/support/icecast.hpp"
#include "tests/support/stall_proxy.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace orvane::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace tone = orvane::testing::tone;

// 128 kbps MP3 with a metadata block per 16000 bytes.
constexpr size_t kStreamBytesPerSecond = 16000;

// The link and the recording, sampled during the run.
struct Sample {
    int64_t at_ms;     // from the proxy's first connection
    size_t delivered;  // bytes the link passed to the engine
    size_t recorded;   // samples the device took (both channels)
};

// How much audio the engine held that the device had not taken: what the
// link delivered, as audio, less what was recorded. (Sound waiting in the
// device counts too, so this errs high by the device's own buffer.)
int64_t ahead_ms(const Sample& s) {
    return static_cast<int64_t>(s.delivered) * 1000 / kStreamBytesPerSecond -
           static_cast<int64_t>(s.recorded / 96);
}

const Sample& sample_at(const std::vector<Sample>& samples, int64_t at_ms) {
    auto it = std::find_if(samples.begin(), samples.end(),
                           [&](const Sample& s) { return s.at_ms >= at_ms; });
    return it == samples.end() ? samples.back() : *it;
}

// When (from the first connection) recorded sample `index` reached the device.
int64_t recorded_at(const std::vector<Sample>& samples, size_t index) {
    auto it = std::find_if(samples.begin(), samples.end(),
                           [&](const Sample& s) { return s.recorded >= index; });
    return it == samples.end() ? samples.back().at_ms : it->at_ms;
}

TEST(StallingLink, ReadAheadCoversTheDropOutsAndSurvivesTheReconnect) {
#ifdef ORVANE_SANITIZED
    // The drop-outs are timed against the recording in real time; a
    // sanitized build decodes too slowly to be held to them.
    GTEST_SKIP() << "a real-time measurement: checked in the plain build";
#endif
    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    testing::IcecastServer ice;
    ice.feed({.mount = "/tone", .frequency = 440});
    // The server's burst for a new listener holds up to 4 s of the past,
    // once the source has sent that much.
    std::this_thread::sleep_for(4500ms);
    const auto link = testing::stalling_radio_link(kStreamBytesPerSecond);
    testing::StallingProxy proxy(ice.port(), link);

    std::filesystem::create_directories(dir / "cache");
    auto spawned = AudioEngine::spawn(
        {.timeshift = {.minutes = 30, .max_bytes = 64ull << 20, .cache_dir = dir / "cache"}});
    ASSERT_TRUE(spawned) << spawned.error().message;
    AudioEngine& engine = *spawned;
    engine.play(proxy.url("/tone"));
    const auto t0 = Clock::now();
    std::vector<Sample> samples;
    std::vector<std::string> statuses;
    while (Clock::now() - t0 < testing::kStallingLinkSpan) {
        while (auto s = engine.next_status()) statuses.push_back(to_text(*s));
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        samples.push_back({at.count(), proxy.delivered(), cap.sample_count()});
        std::this_thread::sleep_for(50ms);
    }
    engine.stop();
    std::this_thread::sleep_for(300ms);

    const auto all = cap.samples();
    auto left = tone::channel(all, 2, 0);
    const size_t start = tone::first_above(left, 0.01);
    ASSERT_LT(start, left.size()) << "nothing was heard";
    // From the end of the fade-in to the last second played.
    const size_t from = start + 48000 * 6 / 10;
    const size_t to = left.size() - std::min<size_t>(left.size(), 48000);
    ASSERT_GT(to, from + 48000 * 30) << "under 30 s were heard";
    const std::span<const float> heard(left.data() + from, to - from);
    EXPECT_NEAR(tone::dominant_frequency(heard.subspan(0, 48000), 48000), 440.0, 2.0);

    // The drop-out longer than the stall limit: the server's burst, all a
    // player can read ahead, is shorter, so the engine falls silent once
    // what it held has played, and it must lose none of that in the
    // reconnect. The others are covered by the read-ahead.
    const testing::Outage longest = link.outages[6];
    const int64_t long_from = longest.at.count();
    const int64_t long_to = (longest.at + longest.length).count() + 1500;
    const int64_t held = ahead_ms(sample_at(samples, long_from));
    double long_silence = 0;
    int long_stretches = 0;
    std::ostringstream report;
    for (const auto& o : link.outages)
        report << "  drop-out at +" << o.at.count() << " ms for " << o.length.count()
               << " ms: read ahead " << ahead_ms(sample_at(samples, o.at.count())) << " ms\n";
    for (const auto& s : statuses) report << "  status " << s << "\n";
    bool stray = false;
    for (const auto& g : tone::silences(heard, 48000, 20)) {
        const int64_t at = recorded_at(samples, (from + static_cast<size_t>(g.at_ms * 48)) * 2);
        report << "  silent " << g.length_ms << " ms at +" << at << " ms\n";
        if (at >= long_from && at <= long_to) {
            long_silence += g.length_ms;
            ++long_stretches;
        } else {
            stray = true;
        }
    }
    EXPECT_FALSE(stray) << "a drop-out within the read-ahead was heard:\n" << report.str();
    // Silent for what the drop-out outlasted the read-ahead, and no more
    // than the device's buffer and the new connection's first packets.
    EXPECT_LE(long_silence, static_cast<double>(longest.length.count() - held) + 600.0)
        << "audio read ahead was lost in the reconnect:\n"
        << report.str();
    // One silence: what the stalled connection gave last is heard before
    // the new one's sound, not alone in the middle of the gap, and the new
    // connection's first frames that decode to nothing are left out.
    EXPECT_EQ(long_stretches, 1) << "sound alone in the middle of the drop-out:\n" << report.str();
    EXPECT_GE(proxy.connections(), 2u) << "the long drop-out did not make the engine reconnect";
    std::cout << report.str();
}

}  // namespace
}  // namespace orvane::audio
