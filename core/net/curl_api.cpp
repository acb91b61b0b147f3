/*
 * Opens libcurl at run time and fills a table with its functions, through which the HTTP client
 * makes its calls. load() and api() share the single outcome held by loaded(), so whichever runs
 * first does the opening.
 */
#include "core/net/curl_api.hpp"

#include <string>

#include "core/util/shared_library.hpp"

namespace orvane::net::curl {
namespace {

// The soname has been 4 since libcurl 7.16.
constexpr const char* kSoname = "libcurl.so.4";

Result<void> fill(Api& api) {
    auto library = dl::open_library(kSoname);
    if (!library) return library.error();
// Expands to one lookup per listed name; the first symbol missing ends fill() with its error.
#define ORVANE_CURL_LOOKUP(name)                                        \
    if (auto found = dl::find_symbol(*library, kSoname, #name); !found) \
        return found.error();                                           \
    else                                                                \
        api.name = reinterpret_cast<decltype(&::name)>(*found);
    ORVANE_CURL_FUNCTIONS(ORVANE_CURL_LOOKUP)
#undef ORVANE_CURL_LOOKUP
    return {};
}

std::string version_text(unsigned v) {
    // The number packs one part per byte: 0x075500 gives 7.85.0.
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." +
           std::to_string(v & 0xff);
}

// Options and info codes the client sets came with the header's version.
Result<void> check_version(const Api& api) {
    const curl_version_info_data* info = api.curl_version_info(CURLVERSION_NOW);
    unsigned found = info != nullptr ? info->version_num : 0;
    if (found < LIBCURL_VERSION_NUM)
        return Error(std::string(kSoname) + " is version " + version_text(found) + ", " +
                     version_text(LIBCURL_VERSION_NUM) + " or newer needed");
    return {};
}

using Library = dl::Loaded<Api>;

const Library& loaded() {
    // curl's global set-up runs with the loading, before any handle exists.
    return Library::once([](Api& api) -> Result<void> {
        // The version check calls through the table, so fill() comes first. Global set-up is last,
        // so a library that is too old is refused before it is initialised.
        ORVANE_TRY(fill(api));
        ORVANE_TRY(check_version(api));
        if (api.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return Error("libcurl initialisation failed");
        return {};
    });
}

}  // namespace

Result<const Api*> load() { return loaded().table(); }

const Api& api() { return loaded().api(); }

}  // namespace orvane::net::curl
