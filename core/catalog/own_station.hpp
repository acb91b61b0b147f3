#pragma once
// A station the user adds by hand: what they typed, checked and tidied into
// a Station marked as their own, with a fresh random id.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/catalog/station.hpp"
#include "core/util/result.hpp"

namespace orvane::catalog {

// What the user gives for a station of their own; tags are comma-separated.
struct OwnStationInput {
    std::string name;
    std::string url;
    std::string countrycode;
    std::string tags;
    std::string codec;

    bool operator==(const OwnStationInput&) const = default;
};

// Limits on what an own station may hold: enough for any real station,
// small enough that a list line and the cache row stay small.
inline constexpr size_t kMaxOwnNameChars = 200;
inline constexpr size_t kMaxOwnUrlBytes = 2048;
inline constexpr size_t kMaxOwnTagsChars = 300;
inline constexpr size_t kMaxOwnCodecChars = 16;

// The checked station: `uuid` as its id, own = 1, the URL as both url and
// url_resolved. Texts are trimmed; the name must be non-empty, valid UTF-8
// without control characters and at most kMaxOwnNameChars long; the URL,
// with spaces and non-ASCII bytes percent-encoded, must be an http:// or
// https:// URL of at most kMaxOwnUrlBytes; the country code is empty or two
// ASCII letters (upper-cased); tags are split at commas, trimmed, and empty
// ones dropped; the codec is empty or up to kMaxOwnCodecChars ASCII letters,
// digits, '+', '-' and '.' (upper-cased). The error names the field.
Result<Station> make_own_station(const OwnStationInput& input, std::string uuid);

// The input that gives `station` back (for an edit form).
OwnStationInput own_station_input(const Station& station);

// A fresh random (version 4) UUID in lower-case hex, as the directory's are.
std::string new_station_id();

}  // namespace orvane::catalog
