// The MPRIS service on a private dbus-daemon, driven and read by playerctl as
// a desktop would: every call becomes one command on the channel, every
// state handed over is what the bus reports and is announced as a change.

#include "app/mpris/service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/log/logger.hpp"
#include "tests/support/dbus_session.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::mpris {
namespace {

using namespace std::chrono_literals;
namespace media = audio::media;
namespace cmd = media::cmd;
using testing::DbusSession;

bool contains(const std::string& s, const std::string& needle) {
    return s.find(needle) != std::string::npos;
}

// The added line breaks make only whole lines match, the first and last included: "orvane" is not
// found in a list holding just "orvane.instance812".
bool has_line(const std::string& text, const std::string& line) {
    return contains("\n" + text + "\n", "\n" + line + "\n");
}

// The lines of `text` with repeats in a row dropped.
std::string distinct_runs(const std::string& text) {
    // Only neighbours are compared, so A, A, B, A becomes A, B, A. As `last` starts empty, blank
    // lines at the top are dropped too.
    std::string out, last, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (line == last) continue;
        out += line + "\n";
        last = line;
    }
    return out;
}

// Waits up to 5 s for the next command.
std::optional<media::Command> next_command(Receiver<media::Command>& rx) {
    // Comes back empty when no command arrives in time, which the callers assert against.
    return rx.recv_timeout(5000ms);
}

class OnABus : public ::testing::Test {
protected:
    // The address must be in the environment before the service starts. Waiting for the name
    // matters as well, since playerctl finds a player by it; a fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        auto channel = make_channel<media::Command>();
        commands = std::move(channel.rx);
        service = Service::start(std::move(channel.tx));
        ASSERT_EQ(service->wait_for_name(5000ms), "org.mpris.MediaPlayer2.orvane");
    }

    // Declared first so that it is destroyed last: the service ends while its bus still exists.
    DbusSession bus;
    Receiver<media::Command> commands;
    std::unique_ptr<Service> service;
};

TEST_F(OnABus, CallsBecomeCommandsInOrder) {
    struct Case {
        std::vector<std::string> args;
        media::Command want;
    };
    // Both pause and stop are expected to arrive as Stop.
    const std::vector<Case> cases = {
        {{"play"}, cmd::Play{}},
        {{"play-pause"}, cmd::PlayPause{}},
        {{"pause"}, cmd::Stop{}},
        {{"stop"}, cmd::Stop{}},
        {{"next"}, cmd::Next{}},
        {{"previous"}, cmd::Previous{}},
        {{"volume", "0.25"}, cmd::SetVolume{0.25}},
        {{"open", "http://127.0.0.1:8000/live"}, cmd::OpenUri{"http://127.0.0.1:8000/live"}},
    };
    // Each command is taken off the channel before the next call, so a missing or surplus one
    // shows up at the case that follows it at the latest.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-p", "orvane"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(bus.playerctl(args), "") << c.args[0];
        auto got = next_command(commands);
        ASSERT_TRUE(got) << c.args[0];
        EXPECT_EQ(*got, c.want) << c.args[0];
    }
    // An address that is not http(s) is refused on the bus: no command.
    bus.playerctl({"-p", "orvane", "open", "file:///etc/passwd"});
    // This stop is a probe: had the refused address produced a command, that one would come out of
    // the channel first. It saves waiting out a timeout to show that nothing came.
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "stop"}), "");
    auto got = next_command(commands);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, media::Command(cmd::Stop{}));
}

TEST_F(OnABus, ReportsTheStateHandedOverAndAnnouncesChanges) {
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "status"}), "Stopped");
    // A follower prints every status the bus announces.
    testing::TempDir dir;
    testing::ProcessOptions opts;
    opts.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    testing::BackgroundProcess follow({"playerctl", "-p", "orvane", "--follow", "status"}, opts,
                                      dir / "follow.log");
    // Gives the follower time to connect and print the initial "Stopped", with which the expected
    // log begins.
    std::this_thread::sleep_for(500ms);

    media::State s;
    s.playback = media::Playback::Playing;
    s.volume = 0.4f;
    // The last text is split at " - " into artist and title, and the station's name is reported as
    // the album. In the track id "st-1" becomes st_2d1: a D-Bus object path allows no dash, so it
    // appears as an underscore and its hex code 2d.
    s.track = media::make_track("st-1", "Jazz FM", "http://x/jazz",
                                std::string("Chet Baker - Alone Together"));
    service->publish(s);
    std::string out;
    const std::vector<std::string> meta = {
        "-p", "orvane", "metadata", "--format",
        "{{mpris:trackid}}|{{xesam:album}}|{{xesam:artist}}|{{xesam:title}}|{{xesam:url}}"};
    // Polls because the new state may reach the bus after publish returns. `out` keeps the last
    // reply for the exact comparison below.
    ASSERT_TRUE(bus.wait_playerctl(
        meta, [](const std::string& o) { return contains(o, "Jazz FM"); }, out))
        << out;
    // playerctl quotes an object path.
    EXPECT_EQ(out, "'/org/orvane/station/st_2d1'|Jazz FM|Chet Baker|Alone Together|http://x/jazz");
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "status"}), "Playing");
    // Only the leading digits are compared, as 0.4f is not exactly 0.4 and the number of decimals
    // is playerctl's choice.
    EXPECT_TRUE(bus.playerctl({"-p", "orvane", "volume"}).starts_with("0.4"))
        << bus.playerctl({"-p", "orvane", "volume"});

    // Each state is seen on the bus before the next is published; otherwise a quick successor
    // could hide it from the follower.
    s.playback = media::Playback::Stopped;
    service->publish(s);
    ASSERT_TRUE(bus.wait_playerctl(
        {"-p", "orvane", "status"}, [](const std::string& o) { return o == "Stopped"; }, out))
        << out;
    s.playback = media::Playback::Playing;
    service->publish(s);
    ASSERT_TRUE(bus.wait_playerctl(
        {"-p", "orvane", "status"}, [](const std::string& o) { return o == "Playing"; }, out))
        << out;
    // The bus already shows the last state, but the follower, a separate process, may still have
    // to write its line.
    std::this_thread::sleep_for(300ms);
    std::ifstream in(dir / "follow.log");
    std::string followed((std::istreambuf_iterator<char>(in)), {});
    // A status may be printed more than once in a row, but the order of changes must match
    // exactly.
    EXPECT_EQ(distinct_runs(followed), "Stopped\nPlaying\nStopped\nPlaying\n") << followed;
}

// The fixture's service already holds the plain name, so this one has to fall back to a name with
// the process id.
TEST_F(OnABus, ASecondPlayerTakesAnInstanceName) {
    auto channel = make_channel<media::Command>();
    auto second = Service::start(std::move(channel.tx));
    EXPECT_EQ(second->wait_for_name(5000ms),
              "org.mpris.MediaPlayer2.orvane.instance" + std::to_string(::getpid()));
    std::string out;
    // playerctl lists players without the org.mpris.MediaPlayer2 prefix.
    const std::string instance = "orvane.instance" + std::to_string(::getpid());
    EXPECT_TRUE(bus.wait_playerctl(
        {"-l"}, [&](const std::string& o) { return has_line(o, instance); }, out))
        << out;
    // `out` is the listing that held the instance name, so both players were on the bus at once.
    EXPECT_TRUE(has_line(out, "orvane")) << out;
    // The first one ends: its name leaves the bus with it.
    service.reset();
    // Needs the whole-line match: a plain search for "orvane" would still succeed on the second
    // player's name.
    EXPECT_TRUE(bus.wait_playerctl(
        {"-l"}, [](const std::string& o) { return !has_line(o, "orvane"); }, out))
        << out;
    EXPECT_TRUE(has_line(out, instance)) << out;
}

TEST(NoBus, OneLogLineAndNothingElse) {
    testing::TempDir dir;
    // Installed before the service starts, so that the message about the failed connection lands
    // in this file.
    logger::install(dir / "orvane.log");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "none").string()).c_str(), 1);
    auto channel = make_channel<media::Command>();
    auto service = Service::start(std::move(channel.tx));
    EXPECT_EQ(service->wait_for_name(5000ms), "");
    service->publish(media::State{});  // harmless with no bus
    // Ended before the log is read, so that a line written during shutdown would be counted too.
    service.reset();
    std::ifstream in(dir / "orvane.log");
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(log.starts_with("mpris: no session bus (")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace orvane::mpris
