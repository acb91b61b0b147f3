#pragma once
// Playback failure counts per station, kept as a JSON object of integers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/util/result.hpp"

namespace orvane::catalog {

using FailureCounts = std::unordered_map<std::string, uint32_t>;

class Health {
public:
    Health() = default;
    explicit Health(FailureCounts counts) : counts_(std::move(counts)) {}

    // Never fails: an unreadable or malformed file (any value that is not an
    // unsigned 32-bit integer) gives an empty record.
    static Health load(const std::filesystem::path& path);

    void record_failure(const std::string& id);
    // 0 for an id that never failed.
    uint32_t failures(const std::string& id) const;
    const FailureCounts& counts() const { return counts_; }

    // Two-space pretty JSON object, "{}" when empty, no final newline,
    // written through a temporary file renamed over `path`.
    Result<void> save(const std::filesystem::path& path) const;

private:
    FailureCounts counts_;
};

std::string encode_health(const FailureCounts& counts);
std::optional<FailureCounts> decode_health(std::string_view bytes);

}  // namespace orvane::catalog
