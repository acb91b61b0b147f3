// Feeds arbitrary bytes to the directory reply decoder: it must never crash,
// and every failure must say where the reader stopped.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/catalog/station.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view json(reinterpret_cast<const char*>(data), size);
    auto stations = orvane::catalog::decode_stations(json);
    if (!stations) {
        if (stations.error().message.find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    auto single = orvane::catalog::decode_station(json);
    (void)single;
    return 0;
}
