#pragma once
// The filter set of a station search: drives both the directory request and
// the offline search of the cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::catalog {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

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

// application/x-www-form-urlencoded serialisation of `params`: pairs joined by
// "&", key and value by "=", space as "+", every byte other than ASCII
// letters, digits and * - . _ percent-encoded in upper-case hex.
std::string form_urlencode(const QueryParams& params);

}  // namespace orvane::catalog
