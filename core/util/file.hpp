#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/util/result.hpp"

namespace orvane {

// The whole file, or nothing when it cannot be read (missing, a directory,
// no permission).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates the parent folders of `path` (see create_dirs), writes `bytes` to
// a temporary file in the same folder (mode 0600: what the program writes
// is the user's alone), flushes it to disk and renames it over `path`. A reader sees the old file
// or the new one whole, never a torn one; on failure the old file is left as it was. Errors name
// the file: "cannot write /path: Permission denied".
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes;
// false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

// Creates `dir` and its missing ancestors, each with mode 0700; an
// existing folder is fine (and keeps its mode). Errors name the folder as
// `what`: "cannot create folder /path: Permission denied".
Result<void> create_dirs(const std::filesystem::path& dir, std::string_view what = "folder");

// Creates `path` empty with mode 0600 unless something is there already,
// for a file another library opens and would create with a wider mode.
Result<void> create_private_file(const std::filesystem::path& path);

// A user's file (settings, lists) that is there but cannot be loaded as it
// stands. The program runs on defaults; save_user_file sets the file aside
// before writing over it.
struct LoadFailure {
    std::filesystem::path path;
    std::string why;  // one line: "not UTF-8", "line 3, column 5: ..."
    bool operator==(const LoadFailure&) const = default;
};

// Where a user's file that does not load is kept: NAME.bad beside it.
std::filesystem::path kept_path(const std::filesystem::path& path);

// The line the interface and the log show for `f`: "/d/config.toml did not
// load, it will be kept as /d/config.toml.bad; defaults in use (WHY)".
std::string load_failure_notice(const LoadFailure& f);

// A user's file for loading: its bytes (the first `max_bytes` of them), or
// nothing when it is not there. An error when it is there but cannot be
// read ("a folder", "Permission denied"). A pipe put in its place gives what
// is in it, without waiting for more.
Result<std::optional<std::string>> read_user_file(const std::filesystem::path& path,
                                                  size_t max_bytes = SIZE_MAX);

// A user's file read and decoded by `decode` (bytes -> Result<T>): T's
// default when the file is not there; T's default and the failure (the
// decoder's reason) when it is there but does not load.
template <class T, class Decode>
std::pair<T, std::optional<LoadFailure>> load_user_file(const std::filesystem::path& path,
                                                        Decode decode) {
    auto bytes = read_user_file(path);
    if (!bytes) return {T{}, LoadFailure{path, bytes.error().message}};
    if (!*bytes) return {T{}, std::nullopt};
    Result<T> decoded = decode(std::string_view(**bytes));
    if (!decoded) return {T{}, LoadFailure{path, decoded.error().message}};
    return {std::move(decoded).value(), std::nullopt};
}

// write_file_atomic for a user's file. When the file about to be replaced
// is there but does not load (read_user_file fails, or `loads` says no), it
// is first renamed to kept_path(path), replacing an older one: a file the
// program could not load is never written over. Errors name the file.
Result<void> save_user_file(const std::filesystem::path& path, std::string_view bytes,
                            const std::function<bool(std::string_view)>& loads);

}  // namespace orvane
