// Any bytes as an ID3 tag and as a timed-ID3 packet of an MPEG-TS stream
// (a tag that may lack its first five bytes): id3_tag_size, id3_title and
// timed_id3_title never fail or read past the input; a title is non-empty,
// valid UTF-8 and bounded.

#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "core/stream/id3.hpp"
#include "core/text/text.hpp"

namespace {

void check_title(const std::optional<std::string>& title) {
    if (!title) return;
    if (title->empty() || title->size() > orvane::audio::kMaxId3TitleBytes) std::abort();
    if (!orvane::text::is_valid_utf8(*title)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    check_title(orvane::audio::timed_id3_title(bytes));
    const size_t tag = orvane::audio::id3_tag_size(bytes);
    if (tag != 0 && tag < 10) std::abort();
    const auto title = orvane::audio::id3_title(bytes);
    if (!title) return 0;
    if (tag == 0 || tag > size) std::abort();
    check_title(title);
    return 0;
}
