// A decode slot whose stream drops: it names why, connects again with its
// back-off, resumes with the last title, and gives up with the last reason.
// A local server plays the station: it closes, cuts, stalls or goes away.

#include <gtest/gtest.h>

#include <thread>

#include "tests/audio/media.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio::test {
namespace {

using namespace std::chrono_literals;

class SlotReconnect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::TempDir dir;
        mp3_ = new std::string(make_media(dir.path(), all_media_kinds().front(), 440.0, 2.0));
    }
    static void TearDownTestSuite() { delete mp3_; }
    static std::string* mp3_;
};
std::string* SlotReconnect::mp3_ = nullptr;

TEST_F(SlotReconnect, AStreamTheServerClosesConnectsAgainAndPlaysOnWithItsTitle) {
    AudioStreamServer server;
    server.add(
        "/closes",
        ServedStream{.body = *mp3_, .metaint = 4000, .titles = {"Song"}, .blocks_per_title = 1000});
    // Two seconds a connection: five seconds need at least two reconnects.
    auto run = run_decoder(server.url("/closes"), 5 * kOneSecond);
    ASSERT_TRUE(run.ready);
    ASSERT_GE(run.statuses.size(), 4u);
    const std::vector<Status> head(run.statuses.begin(), run.statuses.begin() + 4);
    const std::vector<Status> want = {
        status::Playing{44100, 2, std::nullopt}, status::Playing{44100, 2, "Song"},
        status::Reconnecting{1, "server closed the stream"},
        status::Playing{44100, 2, "Song"},  // the last title, until new metadata
    };
    EXPECT_EQ(head, want);
    for (const auto& s : run.statuses) {
        EXPECT_FALSE(std::holds_alternative<status::Error>(s)) << to_text(s);
        if (auto* r = std::get_if<status::Reconnecting>(&s)) {
            EXPECT_EQ(r->attempt, 1u) << to_text(s);
        }
    }
    // The joins: the codec's start-up and the 20 ms fade-in, no gap.
    ASSERT_GE(run.samples.size(), 5 * kOneSecond);
    auto left = tone::channel(std::span(run.samples).subspan(9600), 2, 0);
    EXPECT_LT(tone::longest_silence_ms(left, 48000, 0.02, 10.0), 50.0);
    EXPECT_NEAR(tone::dominant_frequency(left, 48000), 440.0, 2.0);
}

TEST_F(SlotReconnect, EachWayOfEndingIsNamed) {
    AudioStreamServer server;
    server.add("/closes", ServedStream{.body = *mp3_});
    server.add("/cut", ServedStream{.body = *mp3_, .cut_after = 20000});
    server.add("/stalls", ServedStream{.body = *mp3_, .stall_after = 20000});
    struct Case {
        std::string path;
        std::string reason_prefix;
    };
    const std::vector<Case> cases = {
        {"/closes", "server closed the stream"},
        {"/cut", "read error: "},
        {"/stalls", "no data for 0.3 s"},
    };
    // No attempt after the drop: the reason is the last report.
    const ReconnectPolicy once{.give_up_after = 0ms, .stall_after = 300ms};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto run = run_decoder(server.url(c.path), SIZE_MAX, 20s, once);
        ASSERT_TRUE(run.ready);
        ASSERT_GE(run.statuses.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<status::Playing>(run.statuses.front()));
        auto* err = std::get_if<status::Error>(&run.statuses.back());
        ASSERT_NE(err, nullptr) << to_text(run.statuses.back());
        EXPECT_TRUE(err->message.starts_with(c.reason_prefix)) << err->message;
    }
}

TEST_F(SlotReconnect, AStationThatNeverComesBackEndsInErrorWithTheLastReason) {
    AudioStreamServer server;
    server.add("/once", ServedStream{.body = *mp3_, .replies = 1});
    // Attempts at 0, 0.4 and 0.8 s; the fourth would start at 1.2 s.
    const ReconnectPolicy one_second{.first_wait = 400ms, .give_up_after = 1s};
    auto run = run_decoder(server.url("/once"), SIZE_MAX, 20s, one_second);
    ASSERT_TRUE(run.ready);
    const std::string gone = "The requested URL returned error: 404";
    const std::vector<Status> want = {
        status::Playing{44100, 2, std::nullopt},
        status::Reconnecting{1, "server closed the stream"},
        status::Reconnecting{2, gone},
        status::Reconnecting{3, gone},
        status::Error{gone},
    };
    EXPECT_EQ(run.statuses, want);
}

TEST_F(SlotReconnect, StopOrAReplacementEndsTheAttemptsAtOnce) {
    AudioStreamServer server;
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "stopped");
        const std::string path = replace ? "/replaced" : "/stopped";
        server.add(path, ServedStream{.body = *mp3_, .replies = 1});
        LoneDecoder decoder(server.url(path), 4 * kOneSecond);
        auto& st = decoder.statuses();
        // Wait for the third attempt's wait (0.5 s) to begin.
        std::vector<Status> seen;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto s = st.try_recv()) {
                seen.push_back(*s);
                if (*s == Status(status::Reconnecting{3, "The requested URL returned error: 404"}))
                    break;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        ASSERT_FALSE(seen.empty());
        ASSERT_TRUE(std::holds_alternative<status::Reconnecting>(seen.back()));
        const auto t0 = std::chrono::steady_clock::now();
        if (replace) {
            decoder.thread().supersede(true);
            while (!decoder.finished() && std::chrono::steady_clock::now() - t0 < 5s)
                std::this_thread::sleep_for(5ms);
        }
        decoder.thread().stop();
        // A stop ends the wait at once; the next attempt was 0.25 s away.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms);
        EXPECT_EQ(st.try_recv(), std::nullopt) << "an ended slot reported something";
    }
}

}  // namespace
}  // namespace orvane::audio::test
