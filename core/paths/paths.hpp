#pragma once
// Where orvane keeps its files: the folder "data" beside the executable.

#include <filesystem>

#include "core/util/result.hpp"

namespace orvane::paths {

inline constexpr const char* kStationsDb = "stations.db";
inline constexpr const char* kHealthFile = "station_health.json";
inline constexpr const char* kFavoritesFile = "favorites.json";
inline constexpr const char* kHistoryFile = "history.json";
inline constexpr const char* kBlacklistFile = "blacklist.json";
inline constexpr const char* kConfigFile = "config.toml";
inline constexpr const char* kLogFile = "orvane.log";

// The real executable's folder (symbolic links resolved) joined with "data".
// Exits with a fatal error when the executable cannot be located.
std::filesystem::path data_dir();

// data_dir(), created with its missing ancestors.
Result<std::filesystem::path> ensure_data_dir();

// Prints "Error: <message>" to standard error and ends the process (status
// 1): for conditions the program cannot continue from.
[[noreturn]] void fatal(const char* message);

// Code run by fatal() before it prints, such as giving the terminal back.
using FatalHook = void (*)();
// Installs `hook` and returns the one installed before (null: none), so a
// hook can chain to its predecessor.
FatalHook set_fatal_hook(FatalHook hook);

}  // namespace orvane::paths
