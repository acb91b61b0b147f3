// The slot controller on its own thread, with real decoders reading a local
// server; nothing reads the rings, so a decoder runs until it is stopped.

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/audio/controller.hpp"
#include "tests/audio/media.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio::slot {
namespace {

using namespace std::chrono_literals;
using testing::ServedStream;
using Clock = std::chrono::steady_clock;

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto& mp3 = test::all_media_kinds().front();
        testing::TempDir dir;
        media_ = new std::map<std::string, std::string>{
            {"/a", test::make_media(dir.path(), mp3, 440, 3)},
            {"/b", test::make_media(dir.path(), mp3, 880, 3)},
            {"/short", test::make_media(dir.path(), mp3, 660, 0.3)},
        };
    }
    static void TearDownTestSuite() { delete media_; }

    void SetUp() override {
        for (const auto& [path, body] : *media_) server_.add(path, ServedStream{.body = body});

        auto r0 = ring::make_ring(192000);
        auto r1 = ring::make_ring(192000);
        auto spectrum_ring = ring::make_ring(48000);
        consumers_[0] = std::make_shared<ring::Locked<ring::Consumer>>(std::move(r0.consumer));
        consumers_[1] = std::make_shared<ring::Locked<ring::Consumer>>(std::move(r1.consumer));
        Controller controller(crossfade_, 48000, 2,
                              SlotIo(std::move(r0.producer), consumers_[0], gains_[0]),
                              SlotIo(std::move(r1.producer), consumers_[1], gains_[1]),
                              std::move(spectrum_ring.producer), device_, reconnect_);
        auto cmd = make_channel<Command>();
        auto st = make_channel<Status>();
        commands_ = std::move(cmd.tx);
        status_ = std::move(st.rx);
        thread_ = std::thread(
            [c = std::move(controller), rx = std::move(cmd.rx), tx = std::move(st.tx),
             flag = shutdown_]() mutable { c.run(std::move(rx), std::move(tx), flag); });
    }
    void TearDown() override {
        // The idle controller sleeps on its channel: dropping the last
        // sender ends it.
        shutdown_->store(true);
        commands_ = Sender<Command>();
        thread_.join();
    }

    // The next status, waiting up to 10 s.
    std::optional<Status> next_status() {
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            if (auto s = status_.try_recv()) return s;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }
    // Waits until the slot gains are `g0` and `g1`, up to 10 s.
    bool wait_gains(float g0, float g1) {
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            if (gains_[0]->load() == g0 && gains_[1]->load() == g1) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Watches the gains during a fade; returns the largest deviation of
    // their sum from 1.0 and whether in-between values were seen.
    std::pair<float, bool> watch_fade(float end0, float end1) {
        float worst = 0.0f;
        bool between = false;
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            float a = gains_[0]->load(), b = gains_[1]->load();
            if (a == end0 && b == end1) break;
            if ((a > 0.0f && a < 1.0f) || (b > 0.0f && b < 1.0f)) {
                between = true;
                worst = std::max(worst, std::abs(a + b - 1.0f));
            }
            std::this_thread::sleep_for(1ms);
        }
        return {worst, between};
    }
    void play(const std::string& path) { commands_.send(Play{server_.url(path)}); }
    static bool is_playing(const std::optional<Status>& s) {
        return s && std::holds_alternative<status::Playing>(*s);
    }

    static std::map<std::string, std::string>* media_;
    testing::AudioStreamServer server_;
    SharedFlag crossfade_ = make_flag(true);
    ReconnectPolicy reconnect_;  // read by SetUp
    SharedFlag shutdown_ = make_flag(false);
    std::shared_ptr<output::DeviceLink> device_ = std::make_shared<output::DeviceLink>();
    SharedFloat gains_[2] = {make_float_cell(0.0f), make_float_cell(0.0f)};
    ring::SharedConsumer consumers_[2];
    Sender<Command> commands_;
    Receiver<Status> status_;
    std::thread thread_;
};

std::map<std::string, std::string>* ControllerTest::media_ = nullptr;

TEST_F(ControllerTest, PlayFadesInThenASecondPlayCrossFadesToTheOtherSlot) {
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    auto [_, faded_in] = watch_fade(1.0f, 0.0f);
    EXPECT_TRUE(faded_in) << "no gain between 0 and 1 seen during the fade-in";
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));

    // SetVolume is only a notice: no gain moves.
    commands_.send(SetVolume{0.1f});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gains_[0]->load(), 1.0f);

    play("/b");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    auto [worst, crossed] = watch_fade(0.0f, 1.0f);
    EXPECT_TRUE(crossed);
    EXPECT_LT(worst, 0.05f) << "the two gains must sum to 1 through the fade";
    ASSERT_TRUE(wait_gains(0.0f, 1.0f));

    // The third station goes back to slot 0, which was emptied first.
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));

    // Stop silences both slots and says so, once.
    commands_.send(Stop{});
    EXPECT_EQ(next_status(), Status(status::Idle{}));
    ASSERT_TRUE(wait_gains(0.0f, 0.0f));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(status_.try_recv(), std::nullopt);
}

TEST_F(ControllerTest, WhileTheDeviceIsAwayAPlayReportsWhyAndStartsNothing) {
    device_->set_error("output device busy");
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Error{"output device busy", true}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status_.try_recv(), std::nullopt) << "a station started without a device";
    EXPECT_EQ(gains_[0]->load(), 0.0f);

    // The device is back: the next Play starts, and the fade wakes the
    // output thread (it may have stopped the device for lack of sound).
    device_->set_error(std::nullopt);
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    EXPECT_TRUE(device_->wait(Clock::now())) << "the output thread was not woken";
}

TEST_F(ControllerTest, WithTheSwitchOffTheChangeIsImmediate) {
    crossfade_->store(false);
    play("/a");
    next_status();
    ASSERT_TRUE(is_playing(next_status()));
    auto [_, between] = watch_fade(1.0f, 0.0f);
    EXPECT_FALSE(between);
    play("/b");
    next_status();
    ASSERT_TRUE(is_playing(next_status()));
    auto [__, between2] = watch_fade(0.0f, 1.0f);
    EXPECT_FALSE(between2);
}

TEST_F(ControllerTest, TwoQuickPlaysStopTheFirstBeforeItIsHeard) {
    testing::SilentListener silent;
    commands_.send(Play{silent.url("/")});
    play("/b");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    // Nothing was active: the second Play reused slot 0.
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(status_.try_recv(), std::nullopt) << "the stopped decoder reported something";
}

TEST_F(ControllerTest, StopWhileConnectingReportsIdleOnly) {
    testing::SilentListener silent;
    commands_.send(Play{silent.url("/")});
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    std::this_thread::sleep_for(100ms);
    commands_.send(Stop{});
    EXPECT_EQ(next_status(), Status(status::Idle{}));
    // The controller serves commands again: a Play goes through.
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
}

TEST_F(ControllerTest, AFailedStartLeavesTheOldStationPlaying) {
    play("/a");
    next_status();
    ASSERT_TRUE(is_playing(next_status()));
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    play("/missing");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    auto err = next_status();
    ASSERT_TRUE(err && std::holds_alternative<status::Error>(*err));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gains_[0]->load(), 1.0f);
    EXPECT_EQ(gains_[1]->load(), 0.0f);
}

// Decoders that do not connect again after a drop.
class ControllerNoReconnectTest : public ControllerTest {
protected:
    ControllerNoReconnectTest() { reconnect_ = test::kNoReconnect; }
};

TEST_F(ControllerNoReconnectTest, AStationThatEndsWhileTheNextConnectsIsSilenced) {
    // The short stream fits in its ring, so its decoder ends by itself.
    play("/short");
    next_status();
    ASSERT_TRUE(is_playing(next_status()));
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    EXPECT_EQ(next_status(), Status(status::Error{"server closed the stream"}));
    testing::SilentListener silent;
    commands_.send(Play{silent.url("/")});
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(wait_gains(0.0f, 0.0f));
}

}  // namespace
}  // namespace orvane::audio::slot
