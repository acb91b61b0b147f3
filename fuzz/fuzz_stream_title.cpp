// parse_stream_title on arbitrary bytes: never fails, and what it returns is
// non-empty valid UTF-8 without its terminator, found after the marker.

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/audio/icy.hpp"

using orvane::audio::parse_stream_title;
using orvane::audio::utf8_lossy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    const auto title = parse_stream_title(block);

    const std::string text = utf8_lossy(block);
    if (utf8_lossy(text) != text) std::abort();  // lossy output is valid UTF-8
    const size_t marker = text.find("StreamTitle='");
    if (!title) {
        // None only when a marker is missing or the title is empty.
        if (marker != std::string::npos) {
            const size_t start = marker + 13;
            const size_t end = text.find("';", start);
            if (end != std::string::npos && end > start) std::abort();
        }
        return 0;
    }
    if (marker == std::string::npos || title->empty()) std::abort();
    if (utf8_lossy(*title) != *title) std::abort();
    if (title->find("';") != std::string::npos) std::abort();
    if (text.compare(marker + 13, title->size(), *title) != 0) std::abort();
    if (text.compare(marker + 13 + title->size(), 2, "';") != 0) std::abort();
    return 0;
}
