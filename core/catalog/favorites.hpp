#pragma once
// Per-installation id lists: favorites and blacklist (Favorites) and the play
// history (History), each kept as a JSON array of strings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/util/file.hpp"
#include "core/util/result.hpp"

namespace orvane::catalog {

// An ordered set of station ids, oldest addition first.
class Favorites {
public:
    // Never fails: an unreadable or malformed file gives an empty list (and
    // a load_failure). Ids are toggled in file order, so an id listed twice
    // ends up absent.
    static Favorites load(const std::filesystem::path& path);

    // Adds or removes `id`; returns the new membership.
    bool toggle(const std::string& id);
    bool contains(const std::string& id) const { return lookup_.count(id) != 0; }
    const std::vector<std::string>& ids() const { return ids_; }

    // Writes the list (two-space pretty JSON, "[]" when empty, no final
    // newline) through a temporary file renamed over `path`; a file there
    // that is no list is kept aside first (see save_user_file).
    Result<void> save(const std::filesystem::path& path) const;

    // Why the file given to load() was there but gave no list.
    const std::optional<LoadFailure>& load_failure() const { return load_failure_; }

private:
    std::vector<std::string> ids_;
    std::unordered_set<std::string> lookup_;  // the same ids as ids_
    std::optional<LoadFailure> load_failure_;
};

// Recently played ids, newest first, at most kLimit after a record.
class History {
public:
    static constexpr size_t kLimit = 50;

    // Never fails (as Favorites::load); the file's list is taken as it is
    // (not shortened).
    static History load(const std::filesystem::path& path);

    // Moves (or adds) `id` to the front and keeps the newest kLimit.
    void record(const std::string& id);
    const std::vector<std::string>& ids() const { return ids_; }

    // As Favorites::save.
    Result<void> save(const std::filesystem::path& path) const;

    const std::optional<LoadFailure>& load_failure() const { return load_failure_; }

private:
    std::vector<std::string> ids_;
    std::optional<LoadFailure> load_failure_;
};

// The list file format: a JSON array of strings, two-space indent, "[]" for
// an empty list, no trailing newline.
std::string encode_id_list(const std::vector<std::string>& ids);
// The ids of a list file, or nothing when it is not a JSON array of strings.
std::optional<std::vector<std::string>> decode_id_list(std::string_view bytes);

// The ids of the list file at `path`: nothing when it is not there, a
// failure naming the file when it is there but is no list.
struct LoadedIds {
    std::vector<std::string> ids;
    std::optional<LoadFailure> failure;
};
LoadedIds load_id_list(const std::filesystem::path& path);
// save_user_file for a list file.
Result<void> save_id_list(const std::filesystem::path& path, const std::vector<std::string>& ids);

}  // namespace orvane::catalog
