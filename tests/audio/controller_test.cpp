// The slot controller: first as a state machine fed events at made-up times
// (no threads, no clock), then on its own thread with real decoders reading
// a local server and a mixer standing in for the output thread.

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/audio/control_thread.hpp"
#include "app/audio/mix/controller.hpp"
#include "app/audio/mix/mixer.hpp"
#include "core/util/overloaded.hpp"
#include "tests/audio/media.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio::control {
namespace {

using namespace std::chrono_literals;
using testing::ServedStream;

// One action as a line of the tables below.
std::string line(const Action& a) {
    // std::to_string prints six decimals, so the trailing zeros go first and then a dot left bare:
    // 0.25 gives "0.250000" and then "0.25", 450 gives "450.000000", "450." and then "450". The
    // dot halts the search for zeros, which is why those of 450 itself stay.
    auto num = [](float v) {
        std::string t = std::to_string(v);
        t.erase(t.find_last_not_of('0') + 1);
        if (t.back() == '.') t.pop_back();
        return t;
    };
    // There is no catch-all lambda, so an action type added to the variant has to get its own
    // wording here before the tables compile.
    return std::visit(
        Overloaded{
            [](const act::Clear& c) { return "clear " + std::to_string(c.slot); },
            [](const act::Start& s) {
                return "start #" + std::to_string(s.decoder) + " in " + std::to_string(s.slot) +
                       " " + s.url;
            },
            [](const act::Halt& h) { return "halt #" + std::to_string(h.decoder); },
            [](const act::Supersede& s) {
                // One action covers both directions: a new Play retires the decoder heard so far,
                // and if the new decoder fails to start the same action takes that back as "keep".
                return std::string(s.replaced ? "retire #" : "keep #") + std::to_string(s.decoder);
            },
            [&](const act::Fade& f) {
                return "fade " + std::to_string(f.slot) + " to " + num(f.to) + " in " + num(f.ms);
            },
            [](const act::WakeOutput& w) {
                return std::string(w.at_once ? "wake output at once" : "wake output");
            },
            [](const act::Report& r) { return "report " + to_text(r.status); },
            [](const act::DiscardTo& d) {
                return "discard " + std::to_string(d.slot) + " to " + std::to_string(d.position);
            },
            [](const act::Timeshift& t) {
                // Only the kind of command is printed, not its contents, so a pause and a resume
                // both read "buffer 1 pause". The tables tell them apart by the fade that follows,
                // to 0 or to 1.
                const char* what = std::holds_alternative<Pause>(t.command)  ? "pause"
                                   : std::holds_alternative<Seek>(t.command) ? "seek"
                                                                             : "other";
                return "buffer " + std::to_string(t.decoder) + " " + what;
            },
        },
        a);
}

// Times count from the start of the case, not from the step before. The wanted lines are compared
// as a whole, so their order matters as much as their wording.
struct Step {
    int at_ms;
    Event event;
    std::vector<std::string> want;
    // Also counted from the start of the case: a 450 ms cross-fade begun at 300 gives 750. Leaving
    // it out is a check too, that no wake-up is pending after the step.
    int wake_ms = -1;  // when the controller asks to be woken; -1: never
};
struct Case {
    std::string name;
    std::vector<Step> steps;
    // When true, a station that becomes ready fades in over 450 ms; when false, the same fade is
    // ordered with a length of 0.
    bool crossfade = true;
};

Event play(const std::string& url) { return Command(Play{url}); }
const Event kStop = Command(Stop{});

// Nothing carries out the returned actions here. The Ready, Ended and Sought events in the table
// play the decoders' part, and a Tick plays the wake-up the controller asked for. Decoder numbers
// count up from 1 within a case, and an event from a decoder already halted must yield nothing.
TEST(ControllerSteps, AnswerEachEventWithTheirActionsAndWakeUps) {
    // A decoder is halted only once its slot has faded out: in the first case the fade starts at
    // 300 and lasts 450, so "halt #1" comes with the Tick at 750. A seek returns when both its 15
    // ms fade and the Sought event are done: Sought at 1305 still waits for 1315, while Sought at
    // 1420, after a fade that ended at 1415, brings the sound back in the same step. Of two Plays
    // waiting for a fade, only the later one starts.
    const std::vector<Case> cases = {
        {"a Play fades in from silence; a second one cross-fades, the old stops after",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {200, play("/b"), {"clear 1", "retire #1", "report Buffering", "start #2 in 1 /b"}},
          {300, event::Ready{2}, {"wake output", "fade 1 to 1 in 450", "fade 0 to 0 in 450"}, 750},
          {750, event::Tick{}, {"halt #1"}},
          {800, play("/c"), {"clear 0", "retire #2", "report Buffering", "start #3 in 0 /c"}}}},
        {"pause fades out; resume and a seek's return are awaited, so they wake the output at once",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 0"}},
          {200, Command(Pause{true}), {"buffer 1 pause", "wake output", "fade 0 to 0 in 60"}},
          {1200,
           Command(Pause{false}),
           {"buffer 1 pause", "wake output at once", "fade 0 to 1 in 15"}},
          {1300, Command(Seek{}), {"buffer 1 seek", "fade 0 to 0 in 15"}},
          {1305, event::Sought{1, 4800}, {"discard 0 to 4800"}, 1315},
          {1315, event::Tick{}, {"wake output at once", "fade 0 to 1 in 15"}},
          {1400, Command(Seek{}), {"buffer 1 seek", "fade 0 to 0 in 15"}},
          {1420,
           event::Sought{1, 9600},
           {"discard 0 to 9600", "wake output at once", "fade 0 to 1 in 15"}}},
         false},
        {"with the switch off the change is immediate",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 0"}},
          {200, play("/b"), {"clear 1", "retire #1", "report Buffering", "start #2 in 1 /b"}},
          {300,
           event::Ready{2},
           {"wake output", "fade 1 to 1 in 0", "fade 0 to 0 in 0", "halt #1"}}},
         false},
        {"two quick Plays: the first is stopped unheard and its slot reused",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {10, play("/b"), {"halt #1", "clear 0", "report Buffering", "start #2 in 0 /b"}},
          {20, event::Ready{1}, {}},
          {30, event::Ended{1}, {}},
          {40, event::Ready{2}, {"wake output", "fade 0 to 1 in 450"}}}},
        {"Stop while connecting stops the decoder and says Idle at once",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, kStop, {"halt #1", "report Idle"}},
          {110, kStop, {"report Idle"}}}},
        {"Stop fades out without a click, then stops the decoder and says Idle",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {1000, kStop, {"fade 0 to 0 in 60"}, 1060},
          {1030, kStop, {}, 1060},
          {1060, event::Tick{}, {"halt #1", "report Idle", "report Idle"}}}},
        {"Stop during a cross-fade fades both slots out",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {200, play("/b"), {"clear 1", "retire #1", "report Buffering", "start #2 in 1 /b"}},
          {300, event::Ready{2}, {"wake output", "fade 1 to 1 in 450", "fade 0 to 0 in 450"}, 750},
          {400, kStop, {"fade 1 to 0 in 60", "fade 0 to 0 in 60"}, 460},
          {460, event::Tick{}, {"halt #2", "halt #1", "report Idle"}}}},
        {"a Play during a Stop's fade starts once it is over",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {1000, kStop, {"fade 0 to 0 in 60"}, 1060},
          {1010, play("/b"), {}, 1060},
          {1060,
           event::Tick{},
           {"halt #1", "report Idle", "clear 0", "report Buffering", "start #2 in 0 /b"}}}},
        {"a failed start leaves nothing pending and the old station as it was",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {1000, play("/b"), {"clear 1", "retire #1", "report Buffering", "start #2 in 1 /b"}},
          {1500, event::Ended{2}, {"halt #2", "keep #1"}},
          {1600, play("/c"), {"clear 1", "retire #1", "report Buffering", "start #3 in 1 /c"}}}},
        {"a Play during a cross-fade hurries the fading station out, then starts",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {200, play("/b"), {"clear 1", "retire #1", "report Buffering", "start #2 in 1 /b"}},
          {300, event::Ready{2}, {"wake output", "fade 1 to 1 in 450", "fade 0 to 0 in 450"}, 750},
          {400, play("/c"), {"fade 0 to 0 in 60"}, 460},
          {420, play("/d"), {}, 460},
          {460,
           event::Tick{},
           {"halt #1", "clear 0", "retire #2", "report Buffering", "start #3 in 0 /d"}}}},
        {"the station heard ends while the next connects: silenced at once",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {1000, play("/b"), {"clear 1", "retire #1", "report Buffering", "start #2 in 1 /b"}},
          {1100, event::Ended{1}, {"fade 0 to 0 in 0", "halt #1"}},
          {1200, event::Ready{2}, {"wake output", "fade 1 to 1 in 450"}}}},
        {"a station that ended alone stays until the next Play silences it",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {5000, event::Ended{1}, {}},
          {6000,
           play("/b"),
           {"clear 1", "fade 0 to 0 in 0", "halt #1", "report Buffering", "start #2 in 1 /b"}}}},
        {"while the device is away a Play says why and starts nothing",
         {{0, event::DeviceLost{"output device busy"}, {}},
          {10, play("/a"), {"report Error(\"output device busy\")"}},
          {20, event::DeviceBack{}, {}},
          {30, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}}}},
        {"SetVolume is only a notice",
         {{0, play("/a"), {"clear 0", "report Buffering", "start #1 in 0 /a"}},
          {100, event::Ready{1}, {"wake output", "fade 0 to 1 in 450"}},
          {200, Command(SetVolume{0.1f}), {}},
          {300, kStop, {"fade 0 to 0 in 60"}, 360}}},
    };
    // The controller is handed the time with each event, so any origin will do; only the
    // differences from it are compared.
    const TimePoint t0{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller lives through all the steps of a case, since each step builds on the
        // slots, fades and decoder numbers left by those before it. A new case starts from a fresh
        // one.
        Controller controller(c.crossfade);
        for (const auto& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.at_ms) + " ms");
            std::vector<std::string> got;
            for (const auto& a :
                 controller.step(t0 + std::chrono::milliseconds(step.at_ms), step.event))
                got.push_back(line(a));
            // A mismatch does not end the case, so the steps after it may fail merely as a
            // consequence; the first failing step is the one to look at.
            EXPECT_EQ(got, step.want);
            // Asked after the step, because handling the event can set, move or drop the wake-up.
            auto wake = controller.wake_at();
            // Dividing by 1ms gives whole milliseconds and drops any fraction; no wake-up becomes
            // -1, the default in the table.
            EXPECT_EQ(wake ? int((*wake - t0) / 1ms) : -1, step.wake_ms);
        }
    }
}

class ControllerTest : public ::testing::Test {
protected:
    // Runs once per test suite, so again for the fixture derived from this one, and assigns media_
    // anew each time. The encoded bodies are kept in memory, which is why the directory may go
    // when this function returns.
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

        // 192000 samples are two seconds of 48 kHz stereo (48000 x 2 x 2). The 0.3 s body needs
        // about 28800 of them, so its decoder can reach the end without waiting for the mixer.
        auto r0 = ring::make_ring(192000);
        auto r1 = ring::make_ring(192000);
        // Only the producer end is handed on; no test here reads the spectrum.
        auto spectrum_ring = ring::make_ring(48000);
        // The consumers stand in the same order as the producers given to the control thread
        // below. That order is what makes slot 0 of the mixer play what is written for slot 0.
        mixer_ = std::make_shared<output::Mixer>(
            std::array<ring::Consumer, 2>{std::move(r0.consumer), std::move(r1.consumer)},
            make_float_cell(1.0f));
        // Must agree with the rate and channel count passed to the control thread.
        mixer_->set_format(48000, 2);
        auto inbox = make_channel<Event>();
        auto st = make_channel<Status>();
        // Taken before the inbox is moved into the control thread; afterwards this end could no
        // longer be had from it.
        commands_ = inbox.tx;
        status_ = std::move(st.rx);
        // The device link and the cross-fade flag are shared, so a test can still change them
        // while the thread runs. The reconnect policy is a plain member and has to hold its final
        // value by now.
        auto control = ControlThread::start({{std::move(r0.producer), std::move(r1.producer)},
                                             std::move(spectrum_ring.producer),
                                             mixer_->take_commands(),
                                             device_,
                                             48000,
                                             2,
                                             StatusOut(std::move(st.tx)),
                                             crossfade_,
                                             reconnect_},
                                            std::move(inbox));
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(control) << control.error().message;
        control_ = std::move(*control);
        // The output thread's part: 5 ms of sound every 5 ms.
        auto output = Thread::start("test-output", [mixer = mixer_](std::stop_token stop) {
            // 480 samples are 240 stereo frames, and 240 / 48000 is 5 ms, the same as the sleep
            // between two mixes, so the rings drain at about the speed of a real device.
            std::vector<float> buf(480);
            while (sleep_for(stop, 5ms)) mixer->mix(buf);
        });
        ASSERT_TRUE(output) << output.error().message;
        output_ = std::move(*output);
    }
    void TearDown() override {
        // The controller goes first, while the mixer is still being served by the output thread.
        control_.stop();
        output_ = Thread();
    }

    // The next status, waiting up to 10 s.
    std::optional<Status> next_status() {
        // Polling with a deadline turns a missing status into an empty result, so the comparison
        // in the test fails instead of hanging. Each call uses up one status: a test has to take
        // every one it expects, and an unexpected one shows up at the next call.
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            if (auto s = status_.try_recv()) return s;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }
    float gain(int slot) const { return mixer_->gain(slot); }
    // Waits until the slot gains are `g0` and `g1`, up to 10 s.
    bool wait_gains(float g0, float g1) {
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            // Exact comparison is intended: a gain merely close to its target is still on its way
            // there.
            if (gain(0) == g0 && gain(1) == g1) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Watches the gains during a fade; returns the largest deviation of
    // their sum from 1.0 and whether in-between values were seen.
    std::pair<float, bool> watch_fade(float end0, float end1) {
        // The deviation means something only when two stations cross. In a lone fade-in the sum is
        // just the one gain, so 0.3 and 0 already count as 0.7 off; such tests look at the second
        // result alone.
        float worst = 0.0f;
        bool between = false;
        // Running out of time is not reported. Callers that care about the final gains check them
        // with wait_gains afterwards.
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            float a = gain(0), b = gain(1);
            if (a == end0 && b == end1) break;
            if ((a > 0.0f && a < 1.0f) || (b > 0.0f && b < 1.0f)) {
                between = true;
                worst = std::max(worst, std::abs(a + b - 1.0f));
            }
            std::this_thread::sleep_for(1ms);
        }
        return {worst, between};
    }
    void send(Command c) { commands_.send(std::move(c)); }
    void play(const std::string& path) { send(Play{server_.url(path)}); }
    static bool is_playing(const std::optional<Status>& s) {
        // An empty status, meaning the wait timed out, counts as not playing.
        return s && std::holds_alternative<status::Playing>(*s);
    }

    static std::map<std::string, std::string>* media_;
    // Declared ahead of the threads, and members are destroyed in reverse order, so the server
    // outlives the controller and its decoders.
    testing::AudioStreamServer server_;
    SharedFlag crossfade_ = make_flag(true);
    ReconnectPolicy reconnect_;  // read by SetUp
    // Takes the place of the real output's link: tests set the device error through it and check
    // on it whether the output was woken.
    std::shared_ptr<output::DeviceLink> device_ = std::make_shared<output::DeviceLink>();
    std::shared_ptr<output::Mixer> mixer_;
    Sender<Event> commands_;
    Receiver<Status> status_;
    ControlThread control_;
    Thread output_;
};

std::map<std::string, std::string>* ControllerTest::media_ = nullptr;

TEST_F(ControllerTest, PlayFadesInThenASecondPlayCrossFadesToTheOtherSlot) {
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    // Must follow the Playing status directly: the fade lasts 450 ms, and a late start could miss
    // the values in between.
    auto [_, faded_in] = watch_fade(1.0f, 0.0f);
    EXPECT_TRUE(faded_in) << "no gain between 0 and 1 seen during the fade-in";
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));

    // SetVolume is only a notice: no gain moves.
    send(SetVolume{0.1f});
    // Ten buffers are mixed in 50 ms, enough for an unwanted fade to move the gain visibly.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gain(0), 1.0f);

    play("/b");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    auto [worst, crossed] = watch_fade(0.0f, 1.0f);
    EXPECT_TRUE(crossed);
    // The two gains are read one after the other while the mixer runs. A 5 ms buffer is about 1/90
    // of the 450 ms fade, so a mix falling between the reads can put the sum slightly off 1; hence
    // the tolerance.
    EXPECT_LT(worst, 0.05f) << "the two gains must sum to 1 through the fade";
    ASSERT_TRUE(wait_gains(0.0f, 1.0f));

    // The third station goes back to slot 0, which was emptied first.
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));

    // Stop silences both slots and says so, once.
    send(Stop{});
    EXPECT_EQ(next_status(), Status(status::Idle{}));
    ASSERT_TRUE(wait_gains(0.0f, 0.0f));
    // Leaves time for a second Idle to arrive, which the check below would then find.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(status_.try_recv(), std::nullopt);
}

TEST_F(ControllerTest, WhileTheDeviceIsAwayAPlayReportsWhyAndStartsNothing) {
    device_->set_error("output device busy");
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Error{"output device busy", true}));
    // A station that did start would report Buffering well within this time.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status_.try_recv(), std::nullopt) << "a station started without a device";
    EXPECT_EQ(gain(0), 0.0f);

    // The device is back: the next Play starts, and the fade wakes the
    // output thread (it may have stopped the device for lack of sound).
    device_->set_error(std::nullopt);
    play("/a");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    // The deadline is the present moment, so this does not wait; it asks whether a wake-up has
    // already come in.
    EXPECT_TRUE(device_->wait(std::stop_token(), Clock::now()))
        << "the output thread was not woken";
}

TEST_F(ControllerTest, WithTheSwitchOffTheChangeIsImmediate) {
    // The controller is already running, but no station has started yet, so the first Play is
    // covered as well.
    crossfade_->store(false);
    play("/a");
    next_status();
    ASSERT_TRUE(is_playing(next_status()));
    // A change without a fade goes from one end value to the other, so sampling every millisecond
    // finds nothing in between.
    auto [_, between] = watch_fade(1.0f, 0.0f);
    EXPECT_FALSE(between);
    play("/b");
    next_status();
    ASSERT_TRUE(is_playing(next_status()));
    auto [__, between2] = watch_fade(0.0f, 1.0f);
    EXPECT_FALSE(between2);
}

TEST_F(ControllerTest, TwoQuickPlaysStopTheFirstBeforeItIsHeard) {
    // The first station must still be connecting when the second Play arrives. With a stream that
    // really plays, it could become ready in between and the second would then go to slot 1.
    testing::SilentListener silent;
    send(Play{silent.url("/")});
    play("/b");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    // Each Play reports its own Buffering, even though the first never gets to play.
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    EXPECT_TRUE(is_playing(next_status()));
    // Nothing was active: the second Play reused slot 0.
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(status_.try_recv(), std::nullopt) << "the stopped decoder reported something";
}

TEST_F(ControllerTest, StopWhileConnectingReportsIdleOnly) {
    testing::SilentListener silent;
    send(Play{silent.url("/")});
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    // Gives the decoder time to get into its connection attempt, so that Stop interrupts one under
    // way.
    std::this_thread::sleep_for(100ms);
    send(Stop{});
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
    // The fade-in has to be over first, or the gain of exactly 1 checked at the end would prove
    // nothing.
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    // The server has no such path and answers 404, so this decoder ends without ever becoming
    // ready.
    play("/missing");
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    auto err = next_status();
    ASSERT_TRUE(err && std::holds_alternative<status::Error>(*err));
    std::this_thread::sleep_for(100ms);
    // The old station is faded only when the new one is ready, which never happened, so slot 0
    // keeps its full gain and slot 1 stays at 0.
    EXPECT_EQ(gain(0), 1.0f);
    EXPECT_EQ(gain(1), 0.0f);
}

// Decoders that do not connect again after a drop.
class ControllerNoReconnectTest : public ControllerTest {
protected:
    // Set in the constructor because SetUp passes the policy on before the test body runs; a
    // change made there would come too late.
    ControllerNoReconnectTest() { reconnect_ = test::kNoReconnect; }
};

TEST_F(ControllerNoReconnectTest, AStationThatEndsWhileTheNextConnectsIsSilenced) {
    // The short stream fits in its ring, so its decoder ends by itself.
    play("/short");
    next_status();
    ASSERT_TRUE(is_playing(next_status()));
    // The stream is shorter than the 450 ms fade, yet the gain still reaches 1: it follows the
    // fade, not the sound left in the ring.
    ASSERT_TRUE(wait_gains(1.0f, 0.0f));
    EXPECT_EQ(next_status(), Status(status::Error{"server closed the stream"}));
    testing::SilentListener silent;
    send(Play{silent.url("/")});
    EXPECT_EQ(next_status(), Status(status::Buffering{}));
    // The new station never becomes ready, so no cross-fade can bring slot 0 down; the Play itself
    // has to silence the ended station.
    EXPECT_TRUE(wait_gains(0.0f, 0.0f));
}

}  // namespace
}  // namespace orvane::audio::control
