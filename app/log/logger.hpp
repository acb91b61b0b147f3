#pragma once
// The process-wide log file of the interactive mode. Until `install` is
// called every `log` call does nothing, so the command-line modes never write
// a log.

#include <filesystem>
#include <string_view>

namespace orvane::logger {

// Opens (creating or emptying) `path` as the log, readable by the user
// alone; a symbolic link or anything but a plain file there is not opened.
// Only the first call takes effect; later calls leave the earlier setting. A
// file that cannot be opened leaves the log installed but silent.
void install(const std::filesystem::path& path);

// Appends `line` and a line feed, whole, from any thread. Never fails.
void log(std::string_view line);

}  // namespace orvane::logger
