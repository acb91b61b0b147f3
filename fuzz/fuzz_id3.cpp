// Any bytes as an ID3 tag: id3_tag_size and id3_title never fail or read
// past the input; a title is non-empty, valid UTF-8 and bounded.

#include <cstdlib>
#include <span>

#include "core/audio/id3.hpp"
#include "core/text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const size_t tag = orvane::audio::id3_tag_size(bytes);
    if (tag != 0 && tag < 10) std::abort();
    const auto title = orvane::audio::id3_title(bytes);
    if (!title) return 0;
    if (tag == 0 || tag > size) std::abort();
    if (title->empty() || title->size() > orvane::audio::kMaxId3TitleBytes) std::abort();
    if (!orvane::text::is_valid_utf8(*title)) std::abort();
    return 0;
}
