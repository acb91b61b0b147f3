// Feeds arbitrary bytes to the directory reply decoder: it must never crash,
// every failure must say where the reader stopped, and whatever the fast
// reader accepts the strict one accepts with the very same stations.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/catalog/station.hpp"
#include "core/catalog/station_decode.hpp"

namespace {

using orvane::catalog::Station;

// Equal down to the bits of the coordinates (-0.0 is not 0.0 here).
bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

bool same(const std::vector<Station>& a, const std::vector<Station>& b) {
    if (a != b) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!same_bits(a[i].geo_lat, b[i].geo_lat) || !same_bits(a[i].geo_long, b[i].geo_long))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view json(reinterpret_cast<const char*>(data), size);
    auto fast = orvane::catalog::detail::decode_stations_fast(json);
    auto strict = orvane::catalog::detail::decode_stations_strict(json);
    if (fast && (!strict || !same(*fast, *strict))) std::abort();
    if (!strict) {
        if (strict.error().message.find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    auto single = orvane::catalog::decode_station(json);
    (void)single;
    return 0;
}
