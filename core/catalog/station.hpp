#pragma once
// The one record that describes a radio station everywhere in the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.hpp"

// The station's fields, one row each: X(name, type, required, column).
//   name      the member, the key in a directory reply and the cache's column
//   type      std::string, uint32_t or std::optional<double> (the decoder and
//             the cache know how to read and store these three)
//   required  a reply's station object without it is malformed
//   column    the column's definition in the cache's table, after its name
// The order is the cache's column order: a new field goes at the end. The
// cache adds a column a file lacks when it opens it, and the rows stored
// before take the column's default: so a new field's column gives a DEFAULT
// or allows NULL (a NOT NULL column without one cannot be added).
#define ORVANE_STATION_FIELDS(X)                                    \
    X(stationuuid, std::string, true, "TEXT PRIMARY KEY")           \
    X(name, std::string, true, "TEXT NOT NULL")                     \
    X(url_resolved, std::string, false, "TEXT NOT NULL DEFAULT ''") \
    X(countrycode, std::string, false, "TEXT NOT NULL DEFAULT ''")  \
    X(language, std::string, false, "TEXT NOT NULL DEFAULT ''")     \
    X(tags, std::string, false, "TEXT NOT NULL DEFAULT ''")         \
    X(codec, std::string, false, "TEXT NOT NULL DEFAULT ''")        \
    X(bitrate, uint32_t, false, "INTEGER NOT NULL DEFAULT 0")       \
    X(geo_lat, std::optional<double>, false, "REAL")                \
    X(geo_long, std::optional<double>, false, "REAL")               \
    X(url, std::string, false, "TEXT NOT NULL DEFAULT ''")          \
    X(own, uint32_t, false, "INTEGER NOT NULL DEFAULT 0")

namespace orvane::catalog {

// stationuuid is the identity everywhere, compared byte for byte;
// url_resolved is the stream URL that playback opens; tags are
// comma-separated, kept as one text; codec is as the directory sends it
// (MP3, AAC+, ...); bitrate is in kbps; url is the address as first given
// (url_resolved is where it led); own is 1 for a station the user added
// (never sent to the directory, never changed by a directory ingest) and 0
// for one of the directory.
struct Station {
#define ORVANE_STATION_MEMBER(name, type, required, column) type name{};
    ORVANE_STATION_FIELDS(ORVANE_STATION_MEMBER)
#undef ORVANE_STATION_MEMBER

    bool operator==(const Station&) const = default;
};

// True for codec texts naming HE-AAC or AAC+.
bool codec_is_unstable(std::string_view codec);

// Decodes a directory reply: a JSON array of station objects. Keys other than
// the station's fields are skipped; a missing required field, a repeated
// field, a wrong value type or malformed JSON fails the whole reply with a
// message that ends in "at line L column C".
Result<std::vector<Station>> decode_stations(std::string_view json);

// Decodes one station object (same rules as one element of a reply).
Result<Station> decode_station(std::string_view json);

}  // namespace orvane::catalog
