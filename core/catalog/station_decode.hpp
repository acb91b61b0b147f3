#pragma once
// The two decoders behind decode_stations and the field table they share,
// apart so tests and the fuzzer can hold the decoders against each other.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/catalog/station.hpp"

namespace orvane::catalog::detail {

// A field of a station object, numbered as in ORVANE_STATION_FIELDS;
// kUnknown for any other key.
using Field = int;
inline constexpr Field kUnknown = -1;

namespace field {
enum Index : Field {
#define ORVANE_STATION_INDEX(name, type, required, column) name,
    ORVANE_STATION_FIELDS(ORVANE_STATION_INDEX)
#undef ORVANE_STATION_INDEX
        kCount
};
}  // namespace field
inline constexpr int kFieldCount = field::kCount;
// The decoders keep one bit per field met.
static_assert(kFieldCount <= 32);

// The decoders read exactly these three kinds of value.
#define ORVANE_STATION_TYPE_CHECK(name, type, required, column)                          \
    static_assert(std::is_same_v<type, std::string> || std::is_same_v<type, uint32_t> || \
                      std::is_same_v<type, std::optional<double>>,                       \
                  "a station field is text, a count or a coordinate");
ORVANE_STATION_FIELDS(ORVANE_STATION_TYPE_CHECK)
#undef ORVANE_STATION_TYPE_CHECK

inline constexpr std::array<std::string_view, kFieldCount> kKeys = {
#define ORVANE_STATION_KEY(name, type, required, column) #name,
    ORVANE_STATION_FIELDS(ORVANE_STATION_KEY)
#undef ORVANE_STATION_KEY
};

inline constexpr std::array<bool, kFieldCount> kRequired = {
#define ORVANE_STATION_REQUIRED(name, type, required, column) required,
    ORVANE_STATION_FIELDS(ORVANE_STATION_REQUIRED)
#undef ORVANE_STATION_REQUIRED
};

inline Field field_of(std::string_view key) {
    for (int i = 0; i < kFieldCount; ++i) {
        if (kKeys[static_cast<size_t>(i)] == key) return i;
    }
    return kUnknown;
}

// Whether field `f` has type T.
template <class T>
constexpr bool has_type(Field f) {
    switch (f) {
#define ORVANE_STATION_HAS_TYPE(name, type, required, column) \
    case field::name: return std::is_same_v<T, type>;
        ORVANE_STATION_FIELDS(ORVANE_STATION_HAS_TYPE)
#undef ORVANE_STATION_HAS_TYPE
        default: return false;
    }
}

// The member behind field `f` when it has type T, else null.
template <class T>
T* member_of(Station& s, Field f) {
    switch (f) {
#define ORVANE_STATION_MEMBER_OF(name, type, required, column) \
    case field::name:                                          \
        if constexpr (std::is_same_v<T, type>) return &s.name; \
        return nullptr;
        ORVANE_STATION_FIELDS(ORVANE_STATION_MEMBER_OF)
#undef ORVANE_STATION_MEMBER_OF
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
