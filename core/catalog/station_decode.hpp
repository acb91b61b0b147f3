#pragma once
// The two decoders behind decode_stations and the field table they share,
// apart so tests and the fuzzer can hold the decoders against each other.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/station.hpp"

namespace orvane::catalog::detail {

// The fields a station object may carry, in declaration order.
enum Field : int {
    kUuid,
    kName,
    kUrl,
    kCountry,
    kLanguage,
    kTags,
    kCodec,
    kBitrate,
    kGeoLat,
    kGeoLong,
    kFieldCount,
    kUnknown = -1,
};

constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "stationuuid", "name", "url_resolved", "countrycode", "language",
    "tags",        "codec", "bitrate",     "geo_lat",     "geo_long"};

inline Field field_of(std::string_view key) {
    for (int i = 0; i < kFieldCount; ++i) {
        if (kKeys[static_cast<size_t>(i)] == key) return static_cast<Field>(i);
    }
    return kUnknown;
}

inline std::string* text_field(Station& s, Field f) {
    switch (f) {
        case kUuid: return &s.stationuuid;
        case kName: return &s.name;
        case kUrl: return &s.url_resolved;
        case kCountry: return &s.countrycode;
        case kLanguage: return &s.language;
        case kTags: return &s.tags;
        case kCodec: return &s.codec;
        default: return nullptr;
    }
}

// The reference decoder: every rule, and the error texts with their line and
// column. Reads about 100 MB/s.
Result<std::vector<Station>> decode_stations_strict(std::string_view json);

// A reader made for the shape of a reply, several times faster. It returns the
// stations only when the strict decoder would return the very same ones, and
// nothing for any input it is unsure of (errors included): the caller then
// runs the strict decoder, which words the error.
std::optional<std::vector<Station>> decode_stations_fast(std::string_view json);

}  // namespace orvane::catalog::detail
