#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/result.hpp"

namespace orvane {

// The whole file, or nothing when it cannot be read (missing, a directory,
// no permission).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates the parent folders of `path` (0777 before the umask), writes `bytes`
// to a temporary file in the same folder, flushes it to disk and renames it
// over `path`. A reader sees the old file or the new one whole, never a torn
// one; on failure the old file is left as it was. Errors name the file:
// "cannot write /path: Permission denied".
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Creates `dir` and its missing ancestors; an existing folder is fine.
// Errors name the folder: "cannot create folder /path: ...".
Result<void> create_dirs(const std::filesystem::path& dir);

}  // namespace orvane
