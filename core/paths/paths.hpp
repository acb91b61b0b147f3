#pragma once
// Where orvane keeps its files: ORVANE_DATA_DIR when set, else the folder
// "data" beside the executable when it can live there and is the user's
// alone, else the user's XDG data folder.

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

}  // namespace orvane::paths
