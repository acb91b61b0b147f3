// The desktop side of the real program in a tmux pane: a private session bus
// with playerctl as the media control, mouse reports typed into the pane in
// their SGR form, and the sleep timer running out (with a shortened minute),
// all while a local Icecast server plays test tones into the recording ALSA
// device.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/interactive/program_test.hpp"
#include "tests/support/dbus_session.hpp"
#include "tests/support/tone.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// An SGR mouse report for the 0-based cell (col, line): left press, or a
// wheel step.
std::string click(int col, int line) {
    return "\x1b[<0;" + std::to_string(col + 1) + ";" + std::to_string(line + 1) + "M";
}
std::string wheel(bool down, int col, int line) {
    return "\x1b[<" + std::string(down ? "65" : "64") + ";" + std::to_string(col + 1) + ";" +
           std::to_string(line + 1) + "M";
}

// Rows of the station list start on line 5 (header 4 lines, box border).
constexpr int kFirstRowLine = 5;

class Desktop : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start_icecast();
        install.fill_cache(directory->base_url(), "tone");
    }

    void open_pane(Env extra = {}) {
        Env e = env(directory->base_url());
        for (auto& [k, v] : extra) e[k] = v;
        pane = std::make_unique<TmuxPane>(install.dir(), e);
    }

    // On the four stations the cache holds.
    void start() { ProgramTest::start("4 results"); }

    void quit() {
        pane->keys("q");
        ASSERT_NO_FATAL_FAILURE(back_in_shell());
        // The mouse modes were switched off: nothing of a report leaks out.
        std::string screen = pane->capture();
        EXPECT_FALSE(contains(screen, "[<")) << screen;
        EXPECT_FALSE(contains(screen, "Error") || contains(screen, "Sanitizer")) << screen;
    }
};

TEST_F(Desktop, PlayerctlSeesAndDrivesThePlayer) {
    DbusSession bus;
    open_pane({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    start();
    std::string out;
    ASSERT_TRUE(bus.wait_playerctl(
        {"-p", "orvane", "status"}, [](const std::string& s) { return s == "Stopped"; }, out))
        << out;
    EXPECT_EQ(bus.playerctl({"-l"}), "orvane");

    pane->keys("Down");
    pane->keys("Enter");
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();
    EXPECT_TRUE(bus.wait_playerctl(
        {"-p", "orvane", "status"}, [](const std::string& s) { return s == "Playing"; }, out))
        << out;

    // The stream title, split into artist and song, beside the station.
    ASSERT_TRUE(icecast->set_title("/bravo", "Miles Davis - So What"));
    const std::vector<std::string> meta = {
        "-p", "orvane", "metadata", "--format",
        "{{xesam:album}}|{{xesam:artist}}|{{xesam:title}}|{{xesam:url}}"};
    EXPECT_TRUE(bus.wait_playerctl(
        meta, [](const std::string& s) { return contains(s, "So What"); }, out, 10000ms))
        << out;
    EXPECT_EQ(out, "Bravo Tone|Miles Davis|So What|http://127.0.0.1:" +
                       std::to_string(icecast->port()) + "/bravo");

    // Volume: the header's bar and the level that is heard.
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.30), 0.30, 0.03);
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "volume", "0.3"}), "");
    EXPECT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "ORVANE"), "███░░░░░░░  30%");
    })) << pane->capture();
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.15), 0.15, 0.03);
    EXPECT_TRUE(bus.wait_playerctl(
        {"-p", "orvane", "volume"}, [](const std::string& s) { return s.starts_with("0.3"); }, out))
        << out;

    // Play-pause pauses live radio and plays on from where it paused;
    // the live key catches up.
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "play-pause"}), "");
    EXPECT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "ORVANE"), "⏸ PAUSED");
    })) << pane->capture();
    EXPECT_TRUE(bus.wait_playerctl(
        {"-p", "orvane", "status"}, [](const std::string& s) { return s == "Paused"; }, out))
        << out;
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "play-pause"}), "");
    EXPECT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "ORVANE"), "▶ −00:");
    })) << pane->capture();
    EXPECT_TRUE(bus.wait_playerctl(
        {"-p", "orvane", "status"}, [](const std::string& s) { return s == "Playing"; }, out))
        << out;
    pane->keys("l");
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();

    // Next: the station below, heard and shown.
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "next"}), "");
    ASSERT_TRUE(live("Charlie Tone")) << pane->capture();
    EXPECT_TRUE(bus.wait_playerctl(
        meta, [](const std::string& s) { return s.starts_with("Charlie Tone|"); }, out))
        << out;
    EXPECT_NEAR(settled_amplitude(kCharlieHz, 0.15), 0.15, 0.03);
    EXPECT_EQ(bus.playerctl({"-p", "orvane", "previous"}), "");
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();

    quit();
    EXPECT_TRUE(bus.wait_playerctl(
        {"-l"}, [](const std::string& s) { return !contains(s, "orvane"); }, out))
        << out;
    EXPECT_TRUE(contains(install.read_data("config.toml"), "last_station = \"st-bravo\""));
}

TEST_F(Desktop, WithoutASessionBusTheProgramRunsAsBefore) {
    open_pane({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (audio_dir.path() / "no-bus").string()},
               {"XDG_RUNTIME_DIR", audio_dir.path().string()}});
    start();
    pane->keys("Down");
    pane->keys("Enter");
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();
    quit();
    std::string log = install.read_data("orvane.log");
    EXPECT_TRUE(contains(log, "mpris: no session bus (")) << log;
    size_t mpris_lines = 0;
    for (size_t at = log.find("mpris"); at != std::string::npos; at = log.find("mpris", at + 1))
        ++mpris_lines;
    EXPECT_EQ(mpris_lines, 1u) << log;
}

TEST_F(Desktop, MouseSelectsPlaysScrollsAndClosesOverlays) {
    open_pane();
    start();
    auto cursor_on = [&](const std::string& name) {
        return pane->wait_for(
            [&](const std::string& s) { return contains(line_containing(s, name), "▸"); });
    };
    // A click selects Charlie; a click on the selected row plays it.
    pane->type(click(10, kFirstRowLine + 2));
    ASSERT_TRUE(cursor_on("Charlie Tone")) << pane->capture();
    EXPECT_TRUE(contains(header(), "■ IDLE"));
    pane->type(click(10, kFirstRowLine + 2));
    ASSERT_TRUE(live("Charlie Tone")) << pane->capture();

    // A double click on another row plays that one.
    pane->type(click(30, kFirstRowLine + 1) + click(30, kFirstRowLine + 1));
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();

    // The wheel moves the cursor three rows (and no further than the list).
    pane->type(wheel(true, 50, kFirstRowLine));
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "Delta Quiet"), "▸");
    })) << pane->capture();
    pane->type(wheel(false, 50, kFirstRowLine));
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "Alpha Gone"), "▸");
    })) << pane->capture();

    // The volume bar: its fourth cell is 40%.
    pane->type(click(120 - 16 + 3, 0));
    EXPECT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "ORVANE"), "████░░░░░░  40%");
    })) << pane->capture();
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.20), 0.20, 0.03);

    // A click outside the help box closes it; one inside does not.
    pane->keys("?");
    ASSERT_TRUE(pane->wait_text("PLAYBACK & LIST")) << pane->capture();
    pane->type(click(60, 20));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(contains(pane->capture(), "PLAYBACK & LIST")) << "a click inside keeps the box";
    pane->type(click(1, 1));
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return !contains(s, "PLAYBACK & LIST");
    })) << pane->capture();

    // A sidebar option applies on a click: STATUS "favorites" (none yet).
    pane->keys("Tab");
    ASSERT_TRUE(pane->wait_text("FILTERS"));
    ASSERT_TRUE(contains(line_containing(pane->capture(), "favorites"), "○")) << pane->capture();
    pane->type(click(4, kFirstRowLine + 2));
    ASSERT_TRUE(pane->wait_text("0 results")) << pane->capture();
    EXPECT_TRUE(contains(line_containing(pane->capture(), "favorites"), "◉")) << pane->capture();
    pane->type(click(4, kFirstRowLine + 1));  // "all"
    ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();
    pane->keys("Tab");
    quit();
    EXPECT_FALSE(contains(install.read_data("config.toml"), "mouse"))
        << "on is the default, not written";
}

TEST_F(Desktop, MouseOffInTheConfigLeavesClicksAlone) {
    std::filesystem::create_directories(install.dir() / "data");
    std::ofstream(install.data("config.toml")) << "mouse = false\n";
    open_pane();
    start();
    // Without mouse modes the report is only bytes; it must not select.
    pane->type(click(10, kFirstRowLine + 2));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(contains(line_containing(pane->capture(), "Alpha Gone"), "▸")) << pane->capture();
    quit();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "mouse = false\n"));
}

TEST_F(Desktop, SleepTimerFadesOutAndStopsWhileTheProgramRuns) {
    // One timer minute is 100 ms: the 15-minute step runs out after 1.5 s.
    open_pane({{"ORVANE_TEST_SLEEP_MINUTE_MS", "100"}});
    start();
    pane->keys("Down");
    pane->keys("Enter");
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.30), 0.30, 0.03);
    size_t mark = capture->sample_count();
    pane->keys("z");
    ASSERT_TRUE(pane->wait_for(
        [](const std::string& s) { return contains(line_containing(s, "ORVANE"), "sleep 0:0"); },
        3000ms))
        << pane->capture();
    ASSERT_TRUE(pane->wait_for(
        [](const std::string& s) { return contains(line_containing(s, "ORVANE"), "■ IDLE"); },
        20000ms))
        << pane->capture();
    EXPECT_TRUE(pane->wait_for(
        [](const std::string& s) { return !contains(line_containing(s, "ORVANE"), "sleep"); },
        3000ms))
        << "the timer is off again\n"
        << pane->capture();
    EXPECT_TRUE(contains(header(), " 60%")) << "the chosen volume is kept";
    EXPECT_TRUE(pane->alternate_on()) << "the program keeps running";

    // What was heard: full level, a fall over about ten seconds, silence.
    std::this_thread::sleep_for(500ms);
    auto left = tone::channel(capture->samples(), 2, 0);
    ASSERT_GT(left.size(), mark / 2);
    std::span<const float> after(left.data() + mark / 2, left.size() - mark / 2);
    std::vector<double> profile = tone::tone_profile(after, kRate, kBravoHz, 500.0);
    ASSERT_GT(profile.size(), 20u);
    size_t loud = 0, middle = 0;
    for (double a : profile) {
        if (a > 0.25) ++loud;
        if (a > 0.08 && a < 0.22) ++middle;
    }
    EXPECT_GE(loud, 2u);
    EXPECT_GE(middle, 6u) << "the level falls over seconds, not at once";
    EXPECT_LT(profile.back(), 0.01);

    // A station started afterwards plays at the chosen level.
    pane->keys("Enter");
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.30), 0.30, 0.03);
    quit();
}

}  // namespace
}  // namespace orvane::testing
