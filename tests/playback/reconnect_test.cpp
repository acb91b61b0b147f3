// The whole engine while its station's server goes away: a real Icecast
// server is killed and started again on the same port (its sources fed
// anew), and the recording ALSA device shows what a listener hears. A short
// restart is not heard at all; a long one plays out the ring, then true
// silence, then the tone again; a mount that never returns ends in Error.

#include <gtest/gtest.h>

#include <thread>

#include "tests/playback/engine_harness.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr double kHz = 440;

class EngineReconnect : public EngineHarness {
protected:
    void SetUp() override {
        EngineHarness::SetUp();
        server_.feed({.mount = "/tone", .frequency = kHz});
        fed_at_ = std::chrono::steady_clock::now();
    }

    // Plays the mount. Icecast sends a new listener up to 4 s of the
    // mount's past, as much as its source has sent: after `on_air` the
    // ring fills to its two seconds and more waits in the socket, as with a
    // station that has been on the air a while.
    AudioEngine play(const audio::EngineOptions& options = {},
                     std::chrono::milliseconds on_air = std::chrono::milliseconds(0)) {
        std::this_thread::sleep_until(fed_at_ + on_air);
        auto engine = spawn_playing("/tone", 1.0f, options);
        if (!engine) throw std::runtime_error(engine.error().message);
        return std::move(*engine);
    }

    // Whether a Playing came after a Reconnecting.
    static bool resumed(const std::vector<Status>& seen) {
        bool dropped = false;
        for (const auto& s : seen) {
            dropped = dropped || std::holds_alternative<st::Reconnecting>(s);
            if (dropped && std::holds_alternative<st::Playing>(s)) return true;
        }
        return false;
    }

    std::chrono::steady_clock::time_point fed_at_;
};

TEST_F(EngineReconnect, ARestartWithinHalfASecondIsNotHeard) {
    auto engine = play({}, 4500ms);
    StatusLog log(engine);
    ASSERT_TRUE(log.wait_count<st::Playing>(1, 5s)) << log.text();
    std::this_thread::sleep_for(2s);

    const auto killed = std::chrono::steady_clock::now();
    server_.stop();
    std::this_thread::sleep_for(200ms);
    server_.start();
    const auto down = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - killed);
    ASSERT_TRUE(log.wait_for([&](const Status&) { return resumed(log.all()); }, 15s)) << log.text();
    EXPECT_EQ(log.count<st::Error>(), 0u) << log.text();
    // Past the ring's two seconds: what plays now came over the new
    // connection.
    std::this_thread::sleep_for(3s);

    auto rec = recorded();
    const size_t start = tone::first_above(rec, 0.05);
    ASSERT_LT(start + static_cast<size_t>(6 * kRate), rec.size()) << "too little was recorded";
    auto heard = std::span(rec).subspan(start);
    EXPECT_LT(tone::longest_silence_ms(heard, kRate, 0.02, 10.0), 50.0)
        << "the mount was back " << down.count() << " ms after the kill\n"
        << log.text();
    auto tail = heard.last(static_cast<size_t>(kRate / 2));
    EXPECT_NEAR(tone::dominant_frequency(tail, kRate), kHz, 1.5);
    EXPECT_NEAR(tone::amplitude(tail, kRate, kHz), 0.5, 0.05);
}

TEST_F(EngineReconnect, FiveSecondsDownPlaysTheRingOutThenSilenceThenTheTone) {
    auto engine = play({}, 4500ms);
    StatusLog log(engine);
    ASSERT_TRUE(log.wait_count<st::Playing>(1, 5s)) << log.text();
    std::this_thread::sleep_for(2s);

    const size_t mark = capture_.sample_count();
    server_.stop();
    std::this_thread::sleep_for(5s);
    server_.start();
    // Attempts run every 0.25 s for 2 s after the drop, then at 2.5, 3, 4 and 6 s.
    ASSERT_TRUE(log.wait_for([&](const Status&) { return resumed(log.all()); }, 15s)) << log.text();
    EXPECT_GE(log.count<st::Reconnecting>(), 2u) << log.text();
    EXPECT_EQ(log.count<st::Error>(), 0u) << log.text();
    std::this_thread::sleep_for(2s);

    // What the device held when the server went: the ring's audio first.
    auto rec = recorded(mark);
    const auto window = static_cast<size_t>(kRate / 100);
    size_t quiet_at = 0;
    while (quiet_at + window <= rec.size() &&
           tone::peak(std::span(rec).subspan(quiet_at, window)) > 1e-6)
        quiet_at += window;
    ASSERT_LT(quiet_at + window, rec.size()) << "never silent\n" << log.text();
    EXPECT_GT(quiet_at, static_cast<size_t>(kRate)) << "the ring did not play out";
    auto before = std::span(rec).first(quiet_at);
    EXPECT_NEAR(tone::dominant_frequency(before, kRate), kHz, 1.5);

    // Then true silence (nothing stale, nothing looped) until the tone
    // returns, and the tone to the end.
    auto after = std::span(rec).subspan(quiet_at);
    const size_t back = tone::first_above(after, 0.05);
    ASSERT_LT(back + static_cast<size_t>(kRate), after.size()) << "the tone did not return\n"
                                                               << log.text();
    auto silence = after.first(back);
    ASSERT_GT(silence.size(), static_cast<size_t>(kRate / 2));
    // (The new stream's first frame starts with the encoder's low ramp.)
    const auto edge = static_cast<size_t>(kRate / 20);
    EXPECT_LT(tone::peak(silence.first(silence.size() - edge)), 1e-6) << "sound in the silence";
    auto returned = after.subspan(back + window);
    EXPECT_NEAR(tone::dominant_frequency(returned, kRate), kHz, 1.5);
    EXPECT_LT(tone::longest_silence_ms(returned, kRate, 0.02, 10.0), 50.0);
}

TEST_F(EngineReconnect, AMountThatNeverReturnsEndsInErrorWithTheServersAnswer) {
    // A second of attempts instead of two minutes.
    auto engine = play({.reconnect = {.first_wait = 400ms, .give_up_after = 1s}});
    StatusLog log(engine);
    ASSERT_TRUE(log.wait_count<st::Playing>(1, 5s)) << log.text();

    server_.stop_feed("/tone");
    ASSERT_TRUE(log.wait_count<st::Error>(1, 15s)) << log.text();
    const std::string gone = "The requested URL returned error: 404";
    EXPECT_EQ(log.all().back(), Status(st::Error{gone})) << log.text();
    std::vector<Status> attempts;
    for (const auto& s : log.all())
        if (std::holds_alternative<st::Reconnecting>(s)) attempts.push_back(s);
    // At once, then at 0.4 and 0.8 s; the fourth would start at 1.2 s.
    ASSERT_EQ(attempts.size(), 3u) << log.text();
    EXPECT_EQ(attempts[1], Status(st::Reconnecting{2, gone}));
    EXPECT_EQ(attempts[2], Status(st::Reconnecting{3, gone}));
}

}  // namespace
}  // namespace orvane::testing
