// Loads arbitrary bytes as a favorites/history/blacklist file: never a crash,
// and a list that loads is written back in the file format and loads again
// to the same ids.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/catalog/favorites.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto ids = orvane::catalog::decode_id_list(bytes);
    if (!ids) return 0;
    std::string written = orvane::catalog::encode_id_list(*ids);
    auto again = orvane::catalog::decode_id_list(written);
    if (!again || *again != *ids) std::abort();
    if (ids->empty() != (written == "[]")) std::abort();
    if (!written.empty() && written.back() == '\n') std::abort();
    return 0;
}
