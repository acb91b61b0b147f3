#include "core/stream/icy.hpp"

#include <algorithm>

#include "core/text/charset.hpp"

namespace orvane::audio {

namespace {

constexpr std::string_view kTitleMarker = "StreamTitle='";
constexpr std::string_view kTitleEnd = "';";

}  // namespace

std::optional<std::string> parse_stream_title(std::string_view block) {
    // The markers are ASCII, and no byte of a title in an ASCII-compatible
    // charset (Shift-JIS and GBK trail bytes included) can fake them, so they
    // are found in the raw bytes and only the title is converted.
    size_t start = block.find(kTitleMarker);
    if (start == std::string_view::npos) return std::nullopt;
    start += kTitleMarker.size();
    size_t end = block.find(kTitleEnd, start);
    if (end == std::string_view::npos || end == start) return std::nullopt;
    return text::to_utf8_guessing(block.substr(start, end - start));
}

IcyDemux::IcyDemux(size_t metaint) : metaint_(metaint), remaining_(metaint) {}

void IcyDemux::push(std::string_view data, std::vector<uint8_t>& out) {
    push(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), out);
}

void IcyDemux::push(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    if (metaint_ == 0) {  // no metadata: everything is audio
        out.insert(out.end(), data.begin(), data.end());
        return;
    }
    size_t pos = 0;
    while (pos < data.size()) {
        if (in_block_) {
            pos = take_metadata(data, pos);
        } else if (remaining_ > 0) {
            size_t n = std::min(remaining_, data.size() - pos);
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + n));
            remaining_ -= n;
            audio_total_ += n;
            pos += n;
        } else {
            // The length byte: a block of 16 times its value follows.
            block_left_ = size_t{data[pos]} * 16;
            ++pos;
            in_block_ = true;
            block_.clear();
            if (block_left_ == 0) finish_block();
        }
    }
}

size_t IcyDemux::take_metadata(std::span<const uint8_t> data, size_t pos) {
    size_t n = std::min(block_left_, data.size() - pos);
    auto first = reinterpret_cast<const char*>(data.data() + pos);
    if (block_.empty() && n == block_left_) {
        // The whole block is in this chunk: parse it in place, no copy.
        set_title(parse_stream_title(std::string_view(first, n)));
        block_left_ = 0;
        finish_block();
        return pos + n;
    }
    block_.append(first, n);
    block_left_ -= n;
    if (block_left_ == 0) {
        set_title(parse_stream_title(block_));
        finish_block();
    }
    return pos + n;
}

void IcyDemux::set_title(std::optional<std::string> t) {
    if (!t || t == title_) return;
    title_ = std::move(t);
    title_since_ = audio_total_;
}

void IcyDemux::finish_block() {
    in_block_ = false;
    block_.clear();
    remaining_ = metaint_;
}

}  // namespace orvane::audio
