#pragma once
// The filter set of a station search: drives both the directory request and
// the offline search of the cache.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::catalog {

struct SearchQuery {
    std::optional<std::string> name;
    std::optional<std::string> countrycode;
    std::optional<std::string> language;
    std::optional<std::string> tag;
    std::optional<std::string> codec;
    std::optional<uint32_t> bitrate_min;

    // One (key, value) pair per present field, in field order.
    std::vector<std::pair<std::string, std::string>> to_params() const;

    bool operator==(const SearchQuery&) const = default;
};

}  // namespace orvane::catalog
