// Any bytes as a station list file of each format: reading never fails other
// than with an error naming a line, the entries are bounded, and what is
// written from them reads back.

#include <cstdlib>
#include <string_view>

#include "core/catalog/station_list_io.hpp"

using namespace orvane::catalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (ListFormat format :
         {ListFormat::M3u, ListFormat::Pls, ListFormat::Xspf, ListFormat::Csv}) {
        auto entries = read_station_list(format, body);
        if (!entries) {
            const std::string& message = entries.error().message;
            if (!message.starts_with("line ") && !message.starts_with("more than ") &&
                !message.starts_with("an HLS stream playlist"))
                std::abort();
            continue;
        }
        if (entries->size() > kMaxListEntries) std::abort();
        for (const ListEntry& e : *entries)
            if (e.line == 0) std::abort();
        auto back = read_station_list(format, write_station_list(format, *entries));
        if (!back || back->size() > entries->size()) std::abort();
    }
    return 0;
}
