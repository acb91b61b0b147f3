// Loads arbitrary bytes as the station health file: never a crash, and a
// record that loads is written back in the file format and loads again to
// the same counts.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/catalog/health.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto counts = orvane::catalog::decode_health(bytes);
    if (!counts) return 0;
    std::string written = orvane::catalog::encode_health(*counts);
    auto again = orvane::catalog::decode_health(written);
    if (!again || *again != *counts) std::abort();
    if (counts->empty() != (written == "{}")) std::abort();
    return 0;
}
