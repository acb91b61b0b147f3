/*
 * Drives the real program from outside: it copies the binary into a temporary folder, runs it in a
 * private tmux server, and judges it by the screen text, the files it leaves and the sound it
 * plays. Every pane operation ends in TmuxPane::tmux(), which throws when tmux fails. A test first
 * has SetUp() create the audio capture and the directory server, then sets the directory's reply,
 * builds a pane from env(), and calls start() and later back_in_shell(). Because the program runs
 * in its own process, results are polled for up to a deadline.
 */
#include "tests/interactive/rig.hpp"
#include "tests/interactive/program_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/util/file.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tone.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fields go into the JSON unescaped, so they must hold no quotes, backslashes or control
// characters. An empty list gives "[]".
std::string directory_reply(const std::vector<FakeStation>& stations) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < stations.size(); ++i) {
        const auto& s = stations[i];
        out << (i ? ",\n" : "") << R"({"stationuuid":")" << s.uuid << R"(","name":")" << s.name
            << R"(","url_resolved":")" << s.url << R"(","countrycode":")" << s.country
            << R"(","language":"","tags":")" << s.tags << R"(","codec":")" << s.codec
            << R"(","bitrate":)" << s.bitrate << "}";
    }
    out << "]";
    return out.str();
}

namespace {
// Joined with the process id in the socket name, so panes in one process, and test processes
// running side by side, get separate tmux servers.
int next_socket = 0;
}

TmuxPane::TmuxPane(const fs::path& cwd, const Env& env)
    : socket_("orvane-it-" + std::to_string(::getpid()) + "-" + std::to_string(next_socket++)) {
    // Reading /dev/null as the configuration keeps the user's own tmux settings out of the tests.
    std::vector<std::string> args = {"-f",  "/dev/null", "new-session", "-d", "-x",
                                     "120", "-y",        "40",          "-c", cwd.string()};
    for (const auto& [k, v] : env) {
        if (v) args.insert(args.end(), {"-e", k + "=" + *v});
    }
    // A plain shell with a fixed prompt, started without the variables the
    // test wants unset.
    std::string unset;
    // "-e" can only set a variable, so those without a value are removed by env: NO_COLOR without
    // one gives "env -u NO_COLOR PS1='$ ' bash --norc --noprofile".
    for (const auto& [k, v] : env)
        if (!v) unset += " -u " + k;
    args.push_back("env" + unset + " PS1='$ ' bash --norc --noprofile");
    tmux(args);
    // Keys sent before the prompt appears could be lost or echoed out of place.
    if (!wait_text("$", 5000ms)) throw std::runtime_error("the tmux shell did not start");
}

TmuxPane::~TmuxPane() {
    run_process({"tmux", "-L", socket_, "kill-server"}, ProcessOptions{.timeout = 5000ms});
}

std::string TmuxPane::tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"tmux", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run_process(argv, ProcessOptions{.timeout = 5000ms});
    if (r.exit_code != 0) throw std::runtime_error("tmux failed: " + r.err);
    return r.out;
}

void TmuxPane::keys(const std::string& key_names) { tmux({"send-keys", "-t", "0", key_names}); }
// With -l tmux doesn't look up key names, so "Enter" arrives as five letters.
void TmuxPane::type(const std::string& literal) { tmux({"send-keys", "-t", "0", "-l", literal}); }

void TmuxPane::paste(const std::string& text) {
    // The "--" lets the text begin with a dash without being read as an option.
    tmux({"set-buffer", "-b", "test", "--", text});
    tmux({"paste-buffer", "-p", "-d", "-b", "test", "-t", "0"});
}

std::string TmuxPane::capture(bool colors) const {
    if (colors) return tmux({"capture-pane", "-p", "-e", "-t", "0"});
    return tmux({"capture-pane", "-p", "-t", "0"});
}

// The predicate runs before the clock is checked, so it's tried at least once even with a zero
// timeout. A tmux failure throws instead of returning false.
bool TmuxPane::wait_for(const std::function<bool(const std::string&)>& pred,
                        std::chrono::milliseconds timeout, bool colors) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pred(capture(colors))) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

bool TmuxPane::wait_text(const std::string& needle, std::chrono::milliseconds timeout) const {
    return wait_for([&](const std::string& s) { return s.find(needle) != std::string::npos; },
                    timeout);
}

bool TmuxPane::alternate_on() const {
    // The reply ends in a line break, so it's compared by its first character.
    return tmux({"display-message", "-p", "-t", "0", "#{alternate_on}"}).starts_with("1");
}

int TmuxPane::program_pid() const {
    std::string shell = tmux({"display-message", "-p", "-t", "0", "#{pane_pid}"});
    int pid = std::stoi(shell);
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    // With no child the list is empty; the read then fails before parsing a number and leaves -1
    // in place.
    int child = -1;
    children >> child;
    return child;
}

void TmuxPane::record_output(const fs::path& file) {
    // With -o, a second call closes the open pipe instead of starting another. The path sits in
    // single quotes for the shell, so it must contain none. cat writes on its own schedule, so
    // readers of the file have to poll.
    tmux({"pipe-pane", "-o", "-t", "0", "cat >> '" + file.string() + "'"});
}

void TmuxPane::accept_clipboard() { tmux({"set-option", "-s", "set-clipboard", "on"}); }

// tmux reports an error while it holds no buffer, which surfaces here as an exception.
std::string TmuxPane::clipboard() const { return tmux({"show-buffer"}); }

Install::Install() {
    fs::copy_file(ORVANE_BINARY, dir_ / "orvane");
    fs::permissions(dir_ / "orvane", fs::perms::owner_all);
    // These tests hold what is heard to the volume chosen; station leveling
    // has tests of its own.
    fs::create_directories(dir_ / "data");
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // the program can start.
    std::ofstream(data("config.toml")) << "loudness = \"off\"\n";
}

// A file that can't be read and an empty one both give an empty string.
std::string Install::read_data(const std::string& leaf) const {
    auto r = read_file(data(leaf));
    return r ? *r : std::string();
}

void Install::fill_cache(const std::string& directory_url, const std::string& tag) const {
    ProcessOptions opts;
    opts.env["ORVANE_DIRECTORY_URL"] = directory_url;
    auto r = run_process({(dir_.path() / "orvane").string(), "--tag", tag}, opts);
    // A failed ASSERT returns from this function only; the calling test carries on unless it
    // checks for fatal failures.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::string line_containing(const std::string& screen, const std::string& needle) {
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) return line;
    return {};
}

void ProgramTest::SetUp() {
    capture = std::make_unique<AlsaCapture>(audio_dir.path());
    directory = std::make_unique<FakeDirectory>();
}

std::vector<FakeStation> ProgramTest::stations(const std::string& stream_base) const {
    std::string dir = directory ? directory->base_url() : "http://127.0.0.1:9";
    return {
        {"st-alpha", "Alpha Gone", dir + "/gone", "DE", "tone,test"},
        {"st-bravo", "Bravo Tone", stream_base + "/bravo", "DE", "tone,jazz"},
        {"st-charlie", "Charlie Tone", stream_base + "/charlie", "AT", "tone,rock"},
        {"st-delta", "Delta Quiet", dir + "/quiet", "FR", "tone,news", "AAC", 64},
    };
}

void ProgramTest::start_icecast() {
    icecast = std::make_unique<IcecastServer>();
    icecast->feed(ToneSource{.mount = "/bravo", .frequency = kBravoHz});
    icecast->feed(ToneSource{.mount = "/charlie", .frequency = kCharlieHz});
    std::string base = "http://127.0.0.1:" + std::to_string(icecast->port());
    // The station URLs contain the server's port, so the reply can be built only once the server
    // exists.
    directory->answer(200, directory_reply(stations(base)));
}

Env ProgramTest::env(const std::string& directory_url, bool no_color) const {
    Env e = capture->env();
    e["COLORTERM"] = "truecolor";
    e["ORVANE_DIRECTORY_URL"] = directory_url;
    // An entry without a value makes TmuxPane unset the variable; leaving it out would let a
    // NO_COLOR from the developer's environment through.
    e["NO_COLOR"] = no_color ? std::optional<std::string>("1") : std::nullopt;
    // The user's folders (the time-shift cache, the music folder) are the
    // install's own: a test leaves nothing in the real home.
    e["HOME"] = (install.dir() / "home").string();
    e["XDG_CACHE_HOME"] = (install.dir() / "cache").string();
    e["XDG_CONFIG_HOME"] = (install.dir() / "config").string();
    return e;
}

void ProgramTest::start(const std::string& shown) {
    // The relative path works because the pane's shell starts in the install folder.
    pane->type("./orvane");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text(shown)) << pane->capture();
    ASSERT_TRUE(pane->alternate_on());
}

void ProgramTest::back_in_shell(const std::string& command) {
    ASSERT_TRUE(pane->wait_for([&](const std::string&) { return !pane->alternate_on(); }, 8000ms))
        << pane->capture();
    // A new marker each time: a test that quits twice still has the first
    // one on the screen, and what `command` writes may not be written yet.
    const int marker = 4200 + ++shell_checks;
    // The shell echoes what is typed, so the marker is written as a sum: for 4201 the line shows
    // "done-$((4200+1))", and only the command's output contains "done-4201".
    pane->type((command.empty() ? "" : command + "; ") + "echo done-$((" +
               std::to_string(marker - 1) + "+1))");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("done-" + std::to_string(marker)));
}

double ProgramTest::recent_amplitude(double freq, double ms) const {
    auto all = capture->samples();
    auto left = tone::channel(all, 2, 0);
    size_t n = size_t(kRate * ms / 1000);
    // Too little recorded sound counts as silence.
    if (left.size() < n) return 0;
    std::span<const float> tail(left.data() + left.size() - n, n);
    return tone::amplitude(tail, kRate, freq);
}

double ProgramTest::settled_amplitude(double freq, double want,
                                      std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    double level = 0;
    // On timeout the last level measured is returned, so the caller must still compare it. Wanting
    // 0.5, a reading of 0.48 ends the wait and 0.46 doesn't.
    while (std::chrono::steady_clock::now() < end) {
        level = recent_amplitude(freq);
        if (std::abs(level - want) < 0.03) break;
        std::this_thread::sleep_for(100ms);
    }
    return level;
}

}  // namespace orvane::testing
