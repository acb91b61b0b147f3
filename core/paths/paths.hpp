#pragma once
// Where orvane keeps its files: ORVANE_DATA_DIR when set, else the folder
// "data" beside the executable when it can live there and is the user's
// alone, else the user's XDG data folder. Beside it, the cache folder (the
// time-shift buffer) and the recordings folder (kept songs).

#include <filesystem>
#include <optional>
#include <string>

#include "core/util/result.hpp"

namespace orvane::paths {

inline constexpr const char* kStationsDb = "stations.db";
inline constexpr const char* kHealthFile = "station_health.json";
inline constexpr const char* kFavoritesFile = "favorites.json";
inline constexpr const char* kHistoryFile = "history.json";
inline constexpr const char* kBlacklistFile = "blacklist.json";
inline constexpr const char* kConfigFile = "config.toml";
inline constexpr const char* kLogFile = "orvane.log";

// What the choice of the data folder depends on, gathered by data_dir().
struct DataDirFacts {
    std::filesystem::path exe_dir;  // the real executable's folder
    bool data_exists = false;       // exe_dir/data is already there
    // exe_dir/data is a folder that is someone else's, or that others may
    // write in (group- or world-writable).
    bool data_shared = false;
    bool exe_dir_writable = false;               // data/ could be created in exe_dir
    std::optional<std::string> orvane_data_dir;  // $ORVANE_DATA_DIR
    std::optional<std::string> xdg_data_home;    // $XDG_DATA_HOME
    std::optional<std::string> home;             // $HOME, else the user's home from passwd
};

// The data folder: a non-empty ORVANE_DATA_DIR as given; else exe_dir/data
// when it exists and is not shared, or does not exist and exe_dir is
// writable (a build tree or an unpacked copy keeps its files beside it);
// else $XDG_DATA_HOME/orvane, or ~/.local/share/orvane when XDG_DATA_HOME
// is unset, empty or relative.
// Fails only when that last choice has no home folder to go in.
Result<std::filesystem::path> choose_data_dir(const DataDirFacts& facts);

// choose_data_dir() for this process and its environment. Fails when the
// executable cannot be located (and ORVANE_DATA_DIR is unset) or no home
// folder is known.
Result<std::filesystem::path> data_dir();

// data_dir(), created with its missing ancestors (mode 0700). Errors name
// the folder: "cannot create data folder /path: Permission denied".
Result<std::filesystem::path> ensure_data_dir();

// What the cache and recordings folders depend on, gathered by
// user_folder_facts().
struct UserFolderFacts {
    std::optional<std::string> xdg_cache_home;   // $XDG_CACHE_HOME
    std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
    std::optional<std::string> home;             // $HOME, else the user's home from passwd
    // The first limits::kUserDirsBytes of the file user_dirs_file() names;
    // nothing when it cannot be read.
    std::optional<std::string> user_dirs;
};

// $XDG_CACHE_HOME/orvane, or ~/.cache/orvane when XDG_CACHE_HOME is unset,
// empty or relative. Fails only when that last choice has no home folder.
Result<std::filesystem::path> choose_cache_dir(const UserFolderFacts& facts);

// Where the user's XDG folders are named: $XDG_CONFIG_HOME/user-dirs.dirs,
// or ~/.config/user-dirs.dirs when XDG_CONFIG_HOME is unset, empty or
// relative; nothing without a home folder.
std::optional<std::filesystem::path> user_dirs_file(const UserFolderFacts& facts);

// The music folder a user-dirs.dirs text names: its last valid
// XDG_MUSIC_DIR line, "$HOME/..." (with `home` put in, when absolute) or
// "/..." in double quotes, backslash escaping the next character. Nothing
// when no line is valid or the last valid one names the home folder itself
// (which the format uses to switch a folder off).
std::optional<std::filesystem::path> music_dir_from_user_dirs(std::string_view text,
                                                              std::string_view home);

// A folder the user typed: an absolute path, or "~" or "~/..." under an
// absolute `home`; nothing for anything else (empty, relative, control
// characters).
std::optional<std::filesystem::path> user_path(std::string_view text,
                                               const std::optional<std::string>& home);

// Where kept songs go: `configured` (recordings_dir of the configuration)
// when user_path() takes it; else "orvane" in the music folder of
// user-dirs.dirs; else ~/Music/orvane. Fails only when that last choice has
// no home folder.
Result<std::filesystem::path> choose_recordings_dir(std::string_view configured,
                                                    const UserFolderFacts& facts);

// The facts for this process: its environment, the passwd entry and the
// user-dirs.dirs file.
UserFolderFacts user_folder_facts();

}  // namespace orvane::paths
