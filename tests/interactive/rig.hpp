#pragma once
// The pieces an end-to-end test of the interactive program needs: a private
// copy of the binary (so its "data" folder is its own), a tmux pane of
// 120x40 to run it in, a stand-in for the station directory on 127.0.0.1 and
// the recording ALSA configuration.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/alsa_capture.hpp"
#include "tests/support/catalog_directory.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::testing {

using Env = std::map<std::string, std::optional<std::string>>;

// One station of a directory reply.
struct FakeStation {
    std::string uuid;
    std::string name;
    std::string url;
    std::string country;
    std::string tags;
    std::string codec = "MP3";
    unsigned bitrate = 128;
};
std::string directory_reply(const std::vector<FakeStation>& stations);

// A tmux server of its own with one 120x40 pane running a plain shell.
class TmuxPane {
public:
    TmuxPane(const std::filesystem::path& cwd, const Env& env);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Sends keys as tmux names them ("Enter", "Tab", "Down") or literally.
    void keys(const std::string& key_names);
    void type(const std::string& literal);
    // Pastes `text` as a terminal does: inside paste brackets when the
    // program asked for them.
    void paste(const std::string& text);
    // The visible text (with `colors`, the SGR sequences too).
    std::string capture(bool colors = false) const;
    // Polls the pane until `pred` holds; false after `timeout`.
    bool wait_for(const std::function<bool(const std::string&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(8000),
                  bool colors = false) const;
    bool wait_text(const std::string& needle,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(8000)) const;
    // Whether the pane is on the alternate screen.
    bool alternate_on() const;
    // Process id of the shell's first child (the program), or -1.
    int program_pid() const;
    // Appends every byte the pane's program writes, escape sequences and
    // all, to `file` from now on.
    void record_output(const std::filesystem::path& file);
    // Lets programs in the pane fill tmux's paste buffer with OSC 52 (the
    // `set-clipboard on` a user of tmux sets); the newest buffer's text.
    void accept_clipboard();
    std::string clipboard() const;

private:
    std::string tmux(const std::vector<std::string>& args) const;
    std::string socket_;
};

// The private installation: <tmp>/orvane and <tmp>/data.
class Install {
public:
    Install();
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path data(const std::string& leaf) const {
        return dir_.path() / "data" / leaf;
    }
    std::string read_data(const std::string& leaf) const;
    // Runs the search mode once (fills the station cache from `directory`).
    void fill_cache(const std::string& directory_url, const std::string& tag) const;

private:
    TempDir dir_;
};

std::string line_containing(const std::string& screen, const std::string& needle);

}  // namespace orvane::testing
