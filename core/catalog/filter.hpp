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
    // How the directory sorts and cuts its answer; the cache ignores these.
    std::optional<std::string> order;
    bool reverse = false;
    bool hidebroken = false;
    std::optional<uint32_t> limit;

    // The directory's most-played working stations: what a first start lists.
    static SearchQuery most_played();

    // True when the query asks for anything: a name with a non-space
    // character, a non-empty country code, language, tag or codec, or a
    // minimum bitrate. (Order and limit ask for nothing.)
    bool has_criterion() const;

    // One (key, value) pair per present field, in field order.
    std::vector<std::pair<std::string, std::string>> to_params() const;

    bool operator==(const SearchQuery&) const = default;
};

// application/x-www-form-urlencoded serialisation of `params`: pairs joined by
// "&", key and value by "=", space as "+", every byte other than ASCII
// letters, digits and * - . _ percent-encoded in upper-case hex.
std::string form_urlencode(const QueryParams& params);

}  // namespace orvane::catalog
