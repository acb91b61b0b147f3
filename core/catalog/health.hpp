#pragma once
// Playback failure counts per station, kept as a JSON object of integers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/util/file.hpp"
#include "core/util/result.hpp"

namespace orvane::catalog {

using FailureCounts = std::unordered_map<std::string, uint32_t>;

class Health {
public:
    Health() = default;
    explicit Health(FailureCounts counts) : counts_(std::move(counts)) {}

    // Never fails: an unreadable or malformed file (any value that is not an
    // unsigned 32-bit integer) gives an empty record and a load_failure.
    static Health load(const std::filesystem::path& path);

    void record_failure(const std::string& id);
    // 0 for an id that never failed.
    uint32_t failures(const std::string& id) const;
    const FailureCounts& counts() const { return counts_; }

    // Two-space pretty JSON object, "{}" when empty, no final newline,
    // written through a temporary file renamed over `path`; a file there
    // that is no record is kept aside first (see save_user_file).
    Result<void> save(const std::filesystem::path& path) const;

    // Why the file given to load() was there but gave no record.
    const std::optional<LoadFailure>& load_failure() const { return load_failure_; }

private:
    FailureCounts counts_;
    std::optional<LoadFailure> load_failure_;
};

std::string encode_health(const FailureCounts& counts);
std::optional<FailureCounts> decode_health(std::string_view bytes);

}  // namespace orvane::catalog
