// The time-shift keys of the real program with nothing playing: each is
// taken and says why it does nothing, the header stays clean, the song list
// opens and closes, the help lists the keys, and the buffer's folder is made
// only while time-shift is on. Playing, the buffer is a file without a name
// that neither a quit nor a kill leaves behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "tests/interactive/program_test.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TimeshiftProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        directory->answer(200, directory_reply(stations("http://127.0.0.1:9")));
        pane = std::make_unique<TmuxPane>(install.dir(), env(directory->base_url()));
    }

    fs::path cache() const { return install.dir() / "cache" / "orvane"; }

    void quit() {
        pane->keys("q");
        ASSERT_NO_FATAL_FAILURE(back_in_shell());
    }
};

// The names in `folder`.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    return names;
}

// The links of `pid`'s open files that lie in `folder`.
std::vector<std::string> open_files_in(int pid, const fs::path& folder) {
    std::vector<std::string> links;
    std::error_code ec;
    const std::string inside = fs::canonical(folder, ec).string() + "/";
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const auto target = fs::read_symlink(fd.path(), link_ec).string();
        if (!link_ec && target.starts_with(inside)) links.push_back(target);
    }
    return links;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST_F(TimeshiftProgram, KeysWithNothingPlayingSayWhyAndTheSongListOpens) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();
    // tmux names the keys; the characters are typed as they are.
    for (const char* key :
         {"Space", "Left", "Right", "S-Left", "S-Right", "<", ">", "l", "w", "R"}) {
        SCOPED_TRACE(key);
        pane->keys("Escape");  // clears the notice of the key before
        ASSERT_TRUE(pane->wait_for([](const std::string& s) {
            return !contains(s, "nothing is playing");
        })) << pane->capture();
        if (std::string(key).size() == 1)
            pane->type(key);
        else
            pane->keys(key);
        ASSERT_TRUE(pane->wait_text("nothing is playing")) << pane->capture();
        const std::string head = header();
        EXPECT_TRUE(contains(head, "■ IDLE")) << head;
        for (const char* stray : {"PAUSED", "REC", "−", "lost"})
            EXPECT_FALSE(contains(head, stray)) << head;
    }

    pane->type("S");
    ASSERT_TRUE(pane->wait_text("songs in the buffer · 0")) << pane->capture();
    EXPECT_TRUE(contains(pane->capture(), "time-shift holds nothing")) << pane->capture();
    pane->keys("Escape");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) { return !contains(s, "in the buffer"); }))
        << pane->capture();

    pane->type("?");
    ASSERT_TRUE(pane->wait_text("TIME-SHIFT")) << pane->capture();
    const std::string help = pane->capture();
    EXPECT_TRUE(contains(line_containing(help, "pause / resume"), "space")) << help;
    EXPECT_TRUE(contains(line_containing(help, "60 seconds"), "⇧← ⇧→")) << help;
    // The help is longer than the pane: its last lines come into view two
    // pages down.
    EXPECT_FALSE(contains(help, "dismiss")) << help;
    pane->type("JJ");
    ASSERT_TRUE(pane->wait_text("dismiss")) << pane->capture();
    pane->keys("Escape");
    ASSERT_TRUE(
        pane->wait_for([](const std::string& s) { return !contains(s, "help · keybindings"); }));
    quit();

    // The buffer's folder was made for the run, the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(cache().c_str(), &st), 0) << cache();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string config = install.read_data("config.toml");
    EXPECT_TRUE(contains(config, "timeshift_minutes = 30\n")) << config;
    EXPECT_TRUE(contains(config, "timeshift_max_mb = 256\n")) << config;
    EXPECT_TRUE(contains(config, "pause = \"space\"\n")) << config;
}

TEST_F(TimeshiftProgram, OffInTheConfigMakesNoFolderAndKeepsTheSettings) {
    std::ofstream(install.data("config.toml"))
        << "loudness = \"off\"\ntimeshift_minutes = 0\ntimeshift_max_mb = 9999\n"
           "recordings_dir = \"~/Kept\"\n";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();
    quit();
    EXPECT_FALSE(fs::exists(install.dir() / "cache")) << "nothing made while time-shift is off";
    EXPECT_FALSE(fs::exists(install.dir() / "home" / "Kept")) << "made on the first keep only";
    const std::string config = install.read_data("config.toml");
    EXPECT_TRUE(contains(config, "timeshift_minutes = 0\n")) << config;
    EXPECT_TRUE(contains(config, "timeshift_max_mb = 4096\n")) << config;
    EXPECT_TRUE(contains(config, "recordings_dir = \"~/Kept\"\n")) << config;
}

TEST_F(TimeshiftProgram, TheBufferHasNoNameAndNoQuitOrKillLeavesAFile) {
    start_icecast();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();
    pane->keys("Down");
    pane->keys("Enter");
    // Quit with `q`, then killed: the second run resumes the station.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        if (killed) {
            ASSERT_NO_FATAL_FAILURE(start());
        }
        ASSERT_TRUE(live("Bravo Tone")) << pane->capture();
        const int pid = pane->program_pid();
        ASSERT_GT(pid, 0);
        std::vector<std::string> open;
        ASSERT_TRUE(wait_until([&] { return !(open = open_files_in(pid, cache())).empty(); }, 5s))
            << "no buffer file open in " << cache();
        ASSERT_EQ(open.size(), 1u) << ::testing::PrintToString(open);
        EXPECT_TRUE(open[0].ends_with(" (deleted)")) << open[0];
        EXPECT_EQ(files_in(cache()), std::vector<std::string>{}) << "the buffer has a name";
        if (killed) {
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            ASSERT_TRUE(
                wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 5s));
        } else {
            ASSERT_NO_FATAL_FAILURE(quit());
        }
        EXPECT_EQ(files_in(cache()), std::vector<std::string>{}) << "left behind";
    }
}

}  // namespace
}  // namespace orvane::testing
