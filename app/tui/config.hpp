#pragma once
// The settings the interactive mode keeps between runs in "config.toml":
// read once at start-up, written once at shutdown. Loading never fails (a bad
// file gives the defaults and one log line); saving logs its failures.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/tui/keybind.hpp"
#include "app/tui/model.hpp"
#include "core/audio/leveling.hpp"
#include "core/util/file.hpp"
#include "core/util/result.hpp"

namespace orvane::tui::config {

inline constexpr unsigned kDefaultTimeshiftMinutes = 30;
inline constexpr unsigned kMaxTimeshiftMinutes = 240;
inline constexpr unsigned kDefaultTimeshiftMaxMb = 256;
inline constexpr unsigned kMinTimeshiftMaxMb = 16;
inline constexpr unsigned kMaxTimeshiftMaxMb = 4096;

// The slug of the default theme, "amber-crt".
std::string_view default_theme();

// The record in the order its keys are written.
struct Config {
    std::string theme = std::string(default_theme());  // theme slug
    bool no_emoji = false;
    std::optional<std::string> last_station;  // uuid of the station last started
    std::string query;                        // search text
    float fft_divisor = 12.0f;
    bool crossfade = true;
    // Station leveling: "loudness" ("station" or "off") and
    // "loudness_target" (LUFS, kept within -30..-10).
    audio::Leveling leveling;
    // Time-shift: how many minutes of the station heard are kept to pause
    // and seek in (0 turns it off; kept within 0..240), the buffer's cap in
    // MiB (kept within 16..4096), and where kept songs go (empty: the
    // default folder, see paths::choose_recordings_dir).
    unsigned timeshift_minutes = kDefaultTimeshiftMinutes;
    unsigned timeshift_max_mb = kDefaultTimeshiftMaxMb;
    std::string recordings_dir;
    model::SpectrumStyle spectrum_style = model::SpectrumStyle::Bars;
    bool mouse = true;  // clicks and the wheel; written only when off
    keybind::Keymap keybindings;
    model::BrowseFilters filters;

    // A missing file: the defaults. A file that cannot be read, is not
    // UTF-8 or holds anything invalid: the defaults and the failure (with
    // the parser's reason). Nothing of a bad file is used.
    struct Loaded;
    static Loaded load_checked(const std::filesystem::path& path);
    // load_checked's record alone.
    static Config load(const std::filesystem::path& path);
    // The record from TOML text, or the reason the text is not a valid
    // configuration (one line).
    static Result<Config> parse(std::string_view toml_text);

    // The file's text: the plain keys in record order (an absent
    // last_station, an empty query or recordings_dir and mouse = true left
    // out), then
    // [keybindings] with every action in action order, then [filters].
    std::string to_toml() const;
    // Writes to_toml() through a temporary file renamed over `path`, so a
    // failed save leaves the old file whole; a file there that does not load
    // is kept aside first (see save_user_file). Failures are logged.
    void save(const std::filesystem::path& path) const;

    bool operator==(const Config&) const = default;
};

struct Config::Loaded {
    Config config;
    std::optional<LoadFailure> failure;
};

}  // namespace orvane::tui::config
