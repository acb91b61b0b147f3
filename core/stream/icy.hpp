#pragma once
// Splits an ICY response body into its audio bytes and the stream titles of
// the metadata blocks the server interleaves with them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::audio {

// Body layout: `metaint` audio bytes, one length byte L, L*16 metadata bytes,
// then again `metaint` audio bytes, and so on. Chunks may be split anywhere
// (inside an audio run, between a length byte and its block, inside a block):
// every audio byte comes out once and in order, and every block is parsed.
class IcyDemux {
public:
    // An interval of 0 announces no usable metadata: the body passes through.
    explicit IcyDemux(size_t metaint);

    // Appends the audio bytes of the next body chunk to `out`.
    void push(std::span<const uint8_t> data, std::vector<uint8_t>& out);
    void push(std::string_view data, std::vector<uint8_t>& out);

    // The last title parsed from a metadata block; never cleared once set.
    const std::optional<std::string>& title() const { return title_; }
    // The audio bytes that had passed when the title last changed: where
    // its block sat, however many blocks one chunk held.
    uint64_t title_since() const { return title_since_; }
    size_t metaint() const { return metaint_; }
    // Audio bytes still to pass before the next length byte.
    size_t remaining() const { return remaining_; }

private:
    // Consumes metadata bytes at `pos`; returns the position after them.
    size_t take_metadata(std::span<const uint8_t> data, size_t pos);
    void finish_block();
    void set_title(std::optional<std::string> t);

    std::optional<std::string> title_;
    uint64_t title_since_ = 0;
    uint64_t audio_total_ = 0;  // audio bytes given out so far
    size_t metaint_;
    size_t remaining_;
    // Metadata bytes still expected of the block being collected; only
    // meaningful while in_block_.
    size_t block_left_ = 0;
    bool in_block_ = false;
    std::string block_;  // the partial block, when it straddles chunks
};

// The title of one metadata block (without its length byte): the text
// between "StreamTitle='" and the first "';" after it, as UTF-8: a title in
// another charset (Latin-1, Windows-1251, Shift-JIS...) is converted, see
// text::to_utf8_guessing. None when either marker is missing or the title is
// empty.
std::optional<std::string> parse_stream_title(std::string_view block);

}  // namespace orvane::audio
