#pragma once
// The one record that describes a radio station everywhere in the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.hpp"

namespace orvane::catalog {

struct Station {
    std::string stationuuid;  // identity everywhere, compared byte for byte
    std::string name;
    std::string url_resolved;  // the stream URL that playback opens
    std::string countrycode;
    std::string language;
    std::string tags;   // comma-separated, kept as one text
    std::string codec;  // as the directory sends it (MP3, AAC+, ...)
    uint32_t bitrate = 0;  // kbps
    std::optional<double> geo_lat;
    std::optional<double> geo_long;

    bool operator==(const Station&) const = default;
};

// True for codec texts naming HE-AAC or AAC+.
bool codec_is_unstable(std::string_view codec);

// Decodes a directory reply: a JSON array of station objects. Keys other than
// the ten fields are skipped; a missing "stationuuid"/"name", a repeated
// field, a wrong value type or malformed JSON fails the whole reply with a
// message that ends in "at line L column C".
Result<std::vector<Station>> decode_stations(std::string_view json);

// Decodes one station object (same rules as one element of a reply).
Result<Station> decode_station(std::string_view json);

}  // namespace orvane::catalog
