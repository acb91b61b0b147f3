// The interactive program as a user meets it: the real binary in a tmux pane
// of 120x40, a local station directory, a local Icecast server whose mounts
// send test tones, and an ALSA configuration that records what is played.

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/interactive/program_test.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/tone.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

class Interactive : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        directory->answer(200, directory_reply(stations("http://127.0.0.1:9")));
    }

    void open_pane(bool no_color = false) { open_pane_with(env(directory->base_url(), no_color)); }
    void open_pane_at(const std::string& url) { open_pane_with(env(url)); }
    // The shell notes the terminal's settings first, to compare them with
    // those the program leaves behind.
    void open_pane_with(const Env& e) {
        pane = std::make_unique<TmuxPane>(install.dir(), e);
        pane->type("stty -g > stty-before.txt");
        pane->keys("Enter");
    }

    // `q` (or a signal) ends the program: the shell is back as it was.
    void expect_shell_back() {
        ASSERT_NO_FATAL_FAILURE(back_in_shell("stty -g > stty-after.txt"));
        std::string screen = pane->capture();
        EXPECT_TRUE(contains(screen, "$ ./orvane")) << screen;
        EXPECT_FALSE(contains(screen, "\x1b")) << screen;
        EXPECT_FALSE(contains(screen, "[?")) << screen;
        EXPECT_FALSE(contains(screen, "^[")) << screen;
        // Nothing printed on the way out: no error, no sanitizer report.
        EXPECT_FALSE(contains(screen, "Error") || contains(screen, "Sanitizer") ||
                     contains(screen, "panicked"))
            << screen;
        EXPECT_EQ(install_file("stty-before.txt"), install_file("stty-after.txt"));
    }

    void quit() {
        pane->keys("q");
        expect_shell_back();
    }

    std::string install_file(const std::string& leaf) const {
        std::ifstream in(install.dir() / leaf);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Fills the cache with the directory's four stations and starts the
    // program on them; whether it lists all four.
    bool start_with_cached_stations(bool no_color = false) {
        install.fill_cache(directory->base_url(), "tone");
        open_pane(no_color);
        start();
        return pane->wait_text("4 results");
    }

    // Searches the list down to the station `name` (Bravo is the one left
    // out) and plays it.
    void play_alone(const std::string& name) {
        ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();
        pane->keys("/");
        pane->type(name);
        ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "Bravo Tone"); }))
            << pane->capture();
        pane->keys("Enter");
        pane->keys("Enter");
    }

    // Waits until the header shows "✗ ERROR" followed by `reason`.
    bool wait_for_error(const std::string& reason) const {
        return pane->wait_for([&](const std::string& s) {
            const std::string head = line_containing(s, "ORVANE");
            const size_t error = head.find("✗ ERROR");
            return error != std::string::npos && head.find(reason, error) != std::string::npos;
        });
    }
};

TEST_F(Interactive, StartsIdleSearchesAndShowsTheFilterSidebar) {
    // A directory with nothing to offer: the first start asks it once and
    // says what to do.
    directory->answer(200, "[]");
    open_pane();
    start();
    ASSERT_TRUE(pane->wait_text("0 results"));
    ASSERT_TRUE(pane->wait_text("no stations yet: press / to search the directory"))
        << pane->capture();
    std::string screen = pane->capture();
    EXPECT_TRUE(contains(header(), "■ IDLE")) << screen;
    EXPECT_TRUE(contains(header(), "— idle —"));
    EXPECT_TRUE(contains(line_containing(screen, "results"), "SEARCH"));
    EXPECT_TRUE(contains(screen, "↑↓ select   ↵ play"));
    EXPECT_EQ(directory->searches(), 1) << "an empty cache asks for the most-played stations once";
    directory->answer(200, directory_reply(stations("http://127.0.0.1:9")));

    pane->keys("/");
    pane->type("tone");
    // The debounced search runs without Enter.
    ASSERT_TRUE(pane->wait_text("Delta Quiet")) << pane->capture();
    EXPECT_TRUE(contains(pane->capture(), "type to filter"));
    EXPECT_TRUE(contains(pane->capture(), "▸   Alpha Gone")) << "the cursor on the first row";
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("4 results"));
    screen = pane->capture();
    for (const char* name : {"Alpha Gone", "Bravo Tone", "Charlie Tone", "Delta Quiet"})
        EXPECT_TRUE(contains(screen, name)) << name << "\n" << screen;
    EXPECT_TRUE(contains(line_containing(screen, "results"), "tone"));
    EXPECT_GE(directory->searches(), 1);
    quit();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "query = \"tone\""));

    // Facets come from the cache at start-up: now it has them.
    start();
    ASSERT_TRUE(pane->wait_text("4 results"));
    pane->keys("Tab");
    ASSERT_TRUE(pane->wait_text("FILTERS"));
    screen = pane->capture();
    for (const char* text : {"STATUS", "COUNTRY", "TAG", "CODEC", "BITRATE", "DE", "AT", "FR",
                             "tone", "MP3", "AAC", "≥128 kbps", "○ favorites"})
        EXPECT_TRUE(contains(screen, text)) << text << "\n" << screen;
    EXPECT_TRUE(contains(screen, "↑↓ option   ←→ group"));
    pane->keys("Tab");
    quit();
}

TEST_F(Interactive, FirstStartListsTheDirectorysMostPlayedStations) {
    open_pane();
    start();
    // No key pressed: the directory's stations, and the facets they bring.
    ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();
    std::string screen = pane->capture();
    for (const char* name : {"Alpha Gone", "Bravo Tone", "Charlie Tone", "Delta Quiet"})
        EXPECT_TRUE(contains(screen, name)) << name << "\n" << screen;
    EXPECT_EQ(directory->searches(), 1);
    pane->keys("Tab");
    ASSERT_TRUE(pane->wait_text("FILTERS"));
    screen = pane->capture();
    for (const char* text : {"DE", "AT", "FR", "tone", "MP3", "AAC"})
        EXPECT_TRUE(contains(screen, text)) << text << "\n" << screen;
    pane->keys("Tab");
    quit();

    // A later start lists the cache without asking.
    start();
    ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();
    EXPECT_EQ(directory->searches(), 1);
    quit();
}

TEST_F(Interactive, PlaysWithVolumeTitleAndCrossfadeThenResumes) {
    start_icecast();
    ASSERT_TRUE(start_with_cached_stations()) << pane->capture();
    pane->keys("Down");
    pane->keys("Enter");
    ASSERT_TRUE(live("Bravo Tone")) << pane->capture();

    ASSERT_TRUE(icecast->set_title("/bravo", "First Song"));
    EXPECT_TRUE(pane->wait_text("♪ First Song", 10000ms)) << pane->capture();

    // The recording holds the tone at the start volume 0.6 (peak 0.5 * 0.6).
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.30), 0.30, 0.03);
    pane->keys("]");
    pane->keys("]");
    ASSERT_TRUE(pane->wait_text(" 70%"));
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.35), 0.35, 0.03);
    pane->keys("[");
    ASSERT_TRUE(pane->wait_text(" 65%"));

    // Another station fades over: both tones overlap, nothing falls silent.
    size_t mark = capture->sample_count();
    pane->keys("Down");
    pane->keys("Enter");
    ASSERT_TRUE(live("Charlie Tone")) << pane->capture();
    std::this_thread::sleep_for(1500ms);
    auto left = tone::channel(capture->samples(), 2, 0);
    ASSERT_GT(left.size(), mark / 2);
    std::span<const float> after(left.data() + mark / 2, left.size() - mark / 2);
    double overlap = tone::overlap_ms(after, kRate, kBravoHz, kCharlieHz, 0.04);
    EXPECT_GT(overlap, 250.0);
    EXPECT_LT(overlap, 800.0);
    EXPECT_LT(tone::longest_silence_ms(after, kRate, 0.01), 50.0);
    EXPECT_NEAR(settled_amplitude(kCharlieHz, 0.325), 0.325, 0.03);

    quit();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "last_station = \"st-charlie\""));
    EXPECT_TRUE(contains(install.read_data("history.json"), "st-charlie"));

    // The next start resumes the last station; SIGTERM quits like `q`.
    start();
    ASSERT_TRUE(live("Charlie Tone")) << pane->capture();
    EXPECT_TRUE(contains(header(), " 60%")) << "the volume is not kept between runs";
    int pid = pane->program_pid();
    ASSERT_GT(pid, 0);
    pane->keys("]");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    expect_shell_back();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "last_station = \"st-charlie\""));
}

TEST_F(Interactive, DeadStationIsMarkedTheNextPlaysAndThreeFailuresHideIt) {
    start_icecast();
    ASSERT_TRUE(start_with_cached_stations()) << pane->capture();
    for (int failures = 1; failures <= 3; ++failures) {
        if (failures > 1) pane->keys("Up");  // back from Bravo to Alpha
        pane->keys("Enter");
        if (failures == 1) {
            // The dead station's server answers after a second: buffering.
            EXPECT_TRUE(pane->wait_for([](const std::string& s) {
                return contains(s, "◐ BUFFERING") &&
                       contains(line_containing(s, "ORVANE"), "Alpha Gone");
            })) << pane->capture();
        }
        std::string want = "\"st-alpha\": " + std::to_string(failures);
        ASSERT_TRUE(pane->wait_for(
            [&](const std::string&) {
                return contains(install.read_data("station_health.json"), want);
            },
            10000ms))
            << install.read_data("station_health.json");
        ASSERT_TRUE(live("Bravo Tone")) << pane->capture();
        EXPECT_TRUE(contains(line_containing(pane->capture(), "Alpha Gone"), "dead"))
            << pane->capture();
        if (failures == 1) {
            EXPECT_NEAR(settled_amplitude(kBravoHz, 0.30), 0.30, 0.03);
        }
    }
    quit();

    // From the record: still listed, marked dead, and gone with `h`.
    start();
    ASSERT_TRUE(pane->wait_text("4 results"));
    ASSERT_TRUE(live("Bravo Tone")) << "resumed";
    EXPECT_TRUE(contains(line_containing(pane->capture(), "Alpha Gone"), "dead"))
        << pane->capture();
    pane->keys("h");
    ASSERT_TRUE(pane->wait_text("3 results")) << pane->capture();
    EXPECT_FALSE(contains(pane->capture(), "Alpha Gone"));
    quit();
}

TEST_F(Interactive, AStationWhoseServerRestartsPlaysOnAndStopFallsSilent) {
    start_icecast();
    ASSERT_TRUE(start_with_cached_stations()) << pane->capture();
    pane->keys("Down");
    pane->keys("Enter");
    auto bravo = [](const std::string& word) {
        return [word](const std::string& s) {
            const std::string head = line_containing(s, "ORVANE");
            return contains(head, word) && contains(head, "Bravo Tone");
        };
    };
    ASSERT_TRUE(pane->wait_for(bravo(" LIVE"), 10000ms)) << pane->capture();
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.30), 0.30, 0.03);

    // The server goes away (the ring plays on meanwhile) and comes back.
    icecast->stop();
    ASSERT_TRUE(pane->wait_for(bravo("◐ RECONNECTING"), 10000ms)) << pane->capture();
    icecast->start();
    ASSERT_TRUE(pane->wait_for(bravo(" LIVE"), 15000ms)) << pane->capture();
    EXPECT_NEAR(settled_amplitude(kBravoHz, 0.30), 0.30, 0.03);
    // A drop that recovered is no failure of the station.
    EXPECT_FALSE(contains(line_containing(pane->capture(), "Bravo Tone"), "dead"))
        << pane->capture();
    EXPECT_FALSE(contains(install.read_data("station_health.json"), "st-bravo"));

    // Stop: the header says so and the device falls silent.
    pane->keys("s");
    ASSERT_TRUE(pane->wait_for(bravo("■ IDLE"))) << pane->capture();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    double level = 1;
    while (std::chrono::steady_clock::now() < deadline) {
        auto left = tone::channel(capture->samples(), 2, 0);
        const size_t n = std::min(left.size(), size_t(kRate / 2));
        level = tone::peak(std::span(left).last(n));
        if (level < 1e-6) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(level, 1e-6) << "still playing after the stop";
    quit();
}

TEST_F(Interactive, AStationAnswering404ShowsTheServersAnswer) {
    install.fill_cache(directory->base_url(), "tone");
    open_pane();
    start();
    // Alone in the list, so that nothing plays after it.
    play_alone("Alpha");
    ASSERT_TRUE(wait_for_error("The requested URL returned error: 404")) << pane->capture();
    quit();
}

TEST_F(Interactive, WithoutASoundDeviceItBrowsesAndAPlaySaysWhy) {
    install.fill_cache(directory->base_url(), "tone");
    Env e = env(directory->base_url());
    e["ALSA_CONFIG_PATH"] = write_missing_card_config(audio_dir.path()).string();
    open_pane_with(e);
    start();
    play_alone("Charlie");
    ASSERT_TRUE(wait_for_error("no output device")) << pane->capture();
    // The device's failure is not the station's: no mark, no failure
    // recorded, no move to another station.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(contains(line_containing(pane->capture(), "Charlie Tone"), "dead"))
        << pane->capture();
    EXPECT_FALSE(contains(install.read_data("station_health.json"), "st-charlie"));
    quit();
}

TEST_F(Interactive, FavoritesAndBlocksAreListedAndSaved) {
    ASSERT_TRUE(start_with_cached_stations()) << pane->capture();
    pane->keys("Down");
    pane->keys("f");
    pane->keys("Down");
    pane->keys("B");
    ASSERT_TRUE(pane->wait_for([&](const std::string&) {
        return contains(install.read_data("favorites.json"), "st-bravo") &&
               contains(install.read_data("blacklist.json"), "st-charlie");
    })) << pane->capture();

    pane->keys("Tab");
    ASSERT_TRUE(pane->wait_text("FILTERS"));
    pane->keys("Down");
    pane->keys("Enter");  // STATUS: favorites
    ASSERT_TRUE(pane->wait_text("1 results")) << pane->capture();
    std::string screen = pane->capture();
    EXPECT_TRUE(contains(screen, "Bravo Tone"));
    EXPECT_FALSE(contains(screen, "Charlie Tone"));
    pane->keys("Down");
    pane->keys("Down");
    pane->keys("Enter");  // STATUS: blocked
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(s, "Charlie Tone") && !contains(s, "Bravo Tone");
    })) << pane->capture();
    pane->keys("Tab");
    quit();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "status = \"blocked\""));
    EXPECT_EQ(install.read_data("favorites.json"), "[\n  \"st-bravo\"\n]");
    EXPECT_EQ(install.read_data("blacklist.json"), "[\n  \"st-charlie\"\n]");
}

TEST_F(Interactive, OverlaysAndAReboundKeyAndThemeSurviveARestart) {
    open_pane();
    start();
    pane->keys("?");
    ASSERT_TRUE(pane->wait_text("play station")) << pane->capture();
    pane->keys("Escape");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "play station"); }));

    pane->keys(",");
    ASSERT_TRUE(pane->wait_text("APPEARANCE")) << pane->capture();
    EXPECT_TRUE(contains(pane->capture(), "amber crt")) << pane->capture();
    pane->keys("Enter");  // theme: the next one
    ASSERT_TRUE(pane->wait_text("tube glow")) << pane->capture();
    for (int i = 0; i < 4; ++i) pane->keys("Down");
    pane->keys("Enter");  // key bindings
    ASSERT_TRUE(pane->wait_text("REMAP KEYS")) << pane->capture();
    pane->keys("Down");   // "stop"
    pane->keys("Enter");  // capture
    pane->type("x");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "stop"), " x");
    })) << pane->capture();
    pane->keys("Escape");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "REMAP KEYS"); }));
    quit();
    std::string config = install.read_data("config.toml");
    EXPECT_TRUE(contains(config, "theme = \"tube-glow\"")) << config;
    EXPECT_TRUE(contains(config, "stop = \"x\"")) << config;

    start();
    pane->keys(",");
    ASSERT_TRUE(pane->wait_text("tube glow")) << pane->capture();
    for (int i = 0; i < 4; ++i) pane->keys("Down");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("REMAP KEYS"));
    EXPECT_TRUE(contains(line_containing(pane->capture(), "stop"), " x")) << pane->capture();
    // Esc and a key right after it would read as Alt+key: wait in between.
    pane->keys("Escape");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "REMAP KEYS"); }));
    quit();
}

TEST_F(Interactive, UnreachableDirectoryShowsCachedResults) {
    install.fill_cache(directory->base_url(), "tone");
    open_pane_at("http://127.0.0.1:" + std::to_string(free_port()));
    start();
    pane->keys("/");
    pane->type("bravo");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("offline cached")) << pane->capture();
    ASSERT_TRUE(pane->wait_text("1 results")) << pane->capture();
    EXPECT_TRUE(contains(pane->capture(), "Bravo Tone"));
    // The terminal window closed (SIGHUP): saved and given back as with `q`.
    int pid = pane->program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    expect_shell_back();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "query = \"bravo\""));
    EXPECT_TRUE(contains(install.read_data("orvane.log"), "falling back to offline"));
}

// A typo in config.toml: the interface says the file did not load and where
// it goes; the next key brings the key hints back; at quit the file is kept
// byte for byte as config.toml.bad and a config.toml that loads is written.
TEST_F(Interactive, AConfigWithATypoIsKeptAsBadAndTheInterfaceSaysSo) {
    const std::string typo = "theme = \"nord\"\ncrossfade = flase\n# mine\n";
    std::filesystem::create_directories(install.data(""));
    std::ofstream(install.data("config.toml"), std::ios::binary) << typo;
    open_pane();
    start();
    const std::string notice = install.data("config.toml").string() +
                               " did not load, it will be kept as " +
                               install.data("config.toml.bad").string();
    ASSERT_TRUE(pane->wait_text(notice)) << pane->capture();
    EXPECT_TRUE(
        contains(install.read_data("orvane.log"), "warning: " + notice + "; defaults in use ("))
        << install.read_data("orvane.log");
    EXPECT_EQ(install.read_data("config.toml"), typo) << "nothing is moved before a save";
    pane->keys("Down");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "did not load"); }))
        << pane->capture();
    EXPECT_TRUE(pane->wait_text("select")) << pane->capture();
    quit();
    EXPECT_EQ(install.read_data("config.toml.bad"), typo);
    EXPECT_TRUE(contains(install.read_data("config.toml"), "theme = \"amber-crt\""))
        << install.read_data("config.toml");
}

TEST_F(Interactive, ABurstOfKeysIsHandledInOneFrame) {
    std::vector<FakeStation> many;
    for (int i = 0; i < 30; ++i) {
        std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        many.push_back({"st-row-" + n, "Row " + n, "http://127.0.0.1:9/" + n, "DE", "rows"});
    }
    directory->answer(200, directory_reply(many));
    install.fill_cache(directory->base_url(), "rows");
    open_pane();
    start();
    ASSERT_TRUE(pane->wait_text("30 results"));
    EXPECT_TRUE(contains(line_containing(pane->capture(), "▸"), "Row 00"));
    // Twenty keys in one write. One key a frame took 3 s here; all keys of a
    // frame take one or two frames, far within the second allowed.
    pane->type(std::string(20, 'j'));
    EXPECT_TRUE(pane->wait_for(
        [](const std::string& s) { return contains(line_containing(s, "▸"), "Row 20"); }, 1000ms))
        << pane->capture();
    quit();
}

TEST_F(Interactive, QuitDoesNotWaitForADirectoryThatNeverAnswers) {
    install.fill_cache(directory->base_url(), "tone");
    SilentListener silent;
    // The saved query makes the first search ask the directory at start.
    std::filesystem::create_directories(install.data(""));
    std::ofstream(install.data("config.toml")) << "query = \"tone\"\n";
    open_pane_at(silent.url(""));
    start();
    ASSERT_TRUE(pane->wait_text("connecting")) << pane->capture();
    pane->keys(",");
    ASSERT_TRUE(pane->wait_text("APPEARANCE")) << pane->capture();
    pane->keys("Enter");  // the next theme: saved on the way out
    ASSERT_TRUE(pane->wait_text("tube glow")) << pane->capture();
    pane->keys("Escape");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "APPEARANCE"); }));
    int pid = pane->program_pid();
    ASSERT_GT(pid, 0);
    auto asked = std::chrono::steady_clock::now();
    pane->keys("q");
    // Gone within a second, though the request would wait 30 s.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() - asked < 1000ms)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(pid, 0), 0) << "still running a second after q";
    expect_shell_back();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "theme = \"tube-glow\""));
}

// How soon after `q` the program is gone. A sanitized build takes longer to
// end by itself (its own checks at exit), whatever it was waiting for.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kQuitWithin{1000};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::chrono::milliseconds kQuitWithin{1000};
#else
constexpr std::chrono::milliseconds kQuitWithin{500};
#endif
#else
constexpr std::chrono::milliseconds kQuitWithin{500};
#endif

TEST_F(Interactive, QuitDoesNotWaitForANameServerThatNeverAnswers) {
    install.fill_cache(directory->base_url(), "tone");
    SilentResolver silent;
    // The saved query makes the first search look up the directory's
    // servers at start, from a name server that takes the question and
    // never answers.
    std::filesystem::create_directories(install.data(""));
    std::ofstream(install.data("config.toml")) << "query = \"tone\"\n";
    Env e = env("");
    e["ORVANE_DIRECTORY_URL"] = std::nullopt;
    e["ORVANE_TEST_DNS_SERVER"] = silent.address();
    open_pane_with(e);
    start();
    ASSERT_TRUE(pane->wait_text("connecting")) << pane->capture();
    ASSERT_TRUE(pane->wait_for([&](const std::string&) { return silent.questions() > 0; }))
        << "the lookup never asked the name server";
    int pid = pane->program_pid();
    ASSERT_GT(pid, 0);
    auto asked = std::chrono::steady_clock::now();
    pane->keys("q");
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() - asked < kQuitWithin)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(pid, 0), 0) << "still running " << kQuitWithin.count() << " ms after q";
    expect_shell_back();
}

TEST_F(Interactive, CtrlZSuspendsWithTheTerminalBackAndFgRedrawsAll) {
    ASSERT_TRUE(start_with_cached_stations()) << pane->capture();
    pane->keys("C-z");
    ASSERT_TRUE(pane->wait_for([&](const std::string&) { return !pane->alternate_on(); }))
        << pane->capture();
    ASSERT_TRUE(pane->wait_text("Stopped")) << pane->capture();
    // The shell has a usable terminal: what is typed is echoed.
    pane->type("echo back-$((20+1))");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("back-21")) << pane->capture();
    pane->type("fg");
    pane->keys("Enter");
    // The whole frame returns, not only what changed meanwhile.
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(s, "ORVANE") && contains(s, "4 results") && contains(s, "Delta Quiet") &&
               contains(s, "q quit");
    })) << pane->capture();
    EXPECT_TRUE(pane->alternate_on());
    pane->keys("j");
    EXPECT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "▸"), "Bravo Tone");
    })) << "keys work again\n"
        << pane->capture();
    quit();
}

TEST_F(Interactive, PasteTypesIntoTheSearchLineAndNothingElsewhere) {
    ASSERT_TRUE(start_with_cached_stations()) << pane->capture();
    // In the list a paste fires no action: "q" would quit, "/" would search.
    pane->paste("q/f");
    pane->keys("?");
    ASSERT_TRUE(pane->wait_text("play station")) << pane->capture();
    pane->keys("Escape");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "play station"); }));
    EXPECT_TRUE(pane->alternate_on());
    EXPECT_FALSE(contains(install.read_data("favorites.json"), "st-"));

    pane->keys("/");
    ASSERT_TRUE(pane->wait_text("type to filter"));
    pane->paste("Bra\nvo");
    // The line break was dropped, not taken for Enter: still typing.
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(s, "Bravo Tone") && !contains(s, "Alpha Gone") &&
               contains(s, "type to filter");
    })) << pane->capture();
    EXPECT_TRUE(contains(line_containing(pane->capture(), "SEARCH"), "Bravo_")) << pane->capture();
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("1 results")) << pane->capture();
    quit();
    EXPECT_TRUE(contains(install.read_data("config.toml"), "query = \"Bravo\""));
}

TEST_F(Interactive, NoColorDrawsWithTheSixteenStandardColoursOnly) {
    ASSERT_TRUE(start_with_cached_stations(true)) << pane->capture();
    std::string screen = pane->capture(true);
    std::regex sgr("\x1b\\[([0-9;]*)m");
    int colours = 0;
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), sgr);
         it != std::sregex_iterator(); ++it) {
        std::string params = (*it)[1];
        EXPECT_FALSE(contains(params, "38;2") || contains(params, "48;2") ||
                     contains(params, "38;5") || contains(params, "48;5"))
            << params;
        if (std::regex_search(params, std::regex("(^|;)(3[0-7]|9[0-7]|4[0-7]|10[0-7])(;|$)")))
            ++colours;
    }
    EXPECT_GT(colours, 0) << screen;
    quit();
}

}  // namespace
}  // namespace orvane::testing
