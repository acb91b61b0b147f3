#pragma once
// The two decoders behind decode_stations, apart so tests and the fuzzer can
// hold them against each other.

#include <optional>
#include <string_view>
#include <vector>

#include "core/catalog/station.hpp"

namespace orvane::catalog::detail {

// The reference decoder: every rule, and the error texts with their line and
// column. Reads about 100 MB/s.
Result<std::vector<Station>> decode_stations_strict(std::string_view json);

// A SIMD reader for the common case, several times faster. It returns the
// stations only when the strict decoder would return the very same ones, and
// nothing for any input it is unsure of (errors included): the caller then
// runs the strict decoder, which words the error.
std::optional<std::vector<Station>> decode_stations_fast(std::string_view json);

}  // namespace orvane::catalog::detail
