// parse_stream_title on arbitrary bytes: never fails; what it returns is
// non-empty valid UTF-8, found between the markers, and equal to the raw
// bytes there whenever those are valid UTF-8 already.

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/stream/icy.hpp"
#include "core/text/text.hpp"

using orvane::audio::parse_stream_title;
using orvane::text::is_valid_utf8;
using orvane::text::utf8_lossy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    const auto title = parse_stream_title(block);

    const std::string lossy = utf8_lossy(block);
    if (!is_valid_utf8(lossy)) std::abort();  // lossy output is valid UTF-8
    if (is_valid_utf8(block) != (lossy == block)) std::abort();

    const size_t marker = block.find("StreamTitle='");
    const size_t start = marker == std::string_view::npos ? marker : marker + 13;
    const size_t end = marker == std::string_view::npos ? marker : block.find("';", start);
    const bool present = end != std::string_view::npos && end > start;
    if (title.has_value() != present) std::abort();
    if (!title) return 0;
    if (title->empty() || !is_valid_utf8(*title)) std::abort();
    const std::string_view raw = block.substr(start, end - start);
    if (is_valid_utf8(raw) && *title != raw) std::abort();
    return 0;
}
