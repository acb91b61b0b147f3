/*
 * Splits a stream that mixes audio with inline metadata into audio bytes for the caller and a
 * current title. push runs a small state machine over each chunk: an audio run counted down in
 * remaining_, one length byte, then a block counted down in block_left_, after which finish_block
 * starts the next audio run. These counters live in the object, so a chunk may end at any point,
 * even inside a block. Block text is made valid UTF-8 before the title is searched for, and title_
 * changes only when a block yields one.
 */
#include "core/audio/icy.hpp"

#include <algorithm>

namespace orvane::audio {

namespace {

constexpr std::string_view kTitleMarker = "StreamTitle='";
constexpr std::string_view kTitleEnd = "';";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
// When invalid, `bad` receives how many bytes form the maximal invalid prefix
// (at least 1), so that one U+FFFD replaces them as a unit.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    bad = 1;
    if (c < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        // F0 with a second byte below 90 would be overlong; F4 with one above 8F would pass
        // U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char b = byte(i + k);
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        // For E2 82 41 the check fails at k = 2 with bad = 2: one replacement covers E2 82, and 41
        // is then read as a character of its own.
        bad = k + 1;
    }
    return len;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad = 1;
        size_t n = utf8_sequence(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += bad;
        }
    }
    return out;
}

std::optional<std::string> parse_stream_title(std::string_view block) {
    std::string text = utf8_lossy(block);
    size_t start = text.find(kTitleMarker);
    if (start == std::string::npos) return std::nullopt;
    start += kTitleMarker.size();
    // A quote ends the title only when a semicolon follows, so StreamTitle='Don't'; gives Don't.
    size_t end = text.find(kTitleEnd, start);
    // An empty or unterminated title counts as none, which leaves the caller's earlier title in
    // place.
    if (end == std::string::npos || end == start) return std::nullopt;
    return text.substr(start, end - start);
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
            pos += n;
        } else {
            // The length byte: a block of 16 times its value follows.
            block_left_ = size_t{data[pos]} * 16;
            // A length byte of 3 announces 48 bytes; 0 announces no block, so audio resumes at
            // once.
            ++pos;
            in_block_ = true;
            block_.clear();
            if (block_left_ == 0) finish_block();
        }
    }
}

// Entered only with pos inside data and block_left_ above 0, so it takes at least one byte and the
// loop in push moves on.
size_t IcyDemux::take_metadata(std::span<const uint8_t> data, size_t pos) {
    size_t n = std::min(block_left_, data.size() - pos);
    auto first = reinterpret_cast<const char*>(data.data() + pos);
    // The last piece of a split block also has n equal to block_left_, so block_ must be empty
    // too; otherwise the bytes kept from earlier chunks would be missing from the parse.
    if (block_.empty() && n == block_left_) {
        // The whole block is in this chunk: parse it in place, no copy.
        if (auto t = parse_stream_title(std::string_view(first, n))) title_ = std::move(t);
        block_left_ = 0;
        finish_block();
        return pos + n;
    }
    block_.append(first, n);
    block_left_ -= n;
    if (block_left_ == 0) {
        if (auto t = parse_stream_title(block_)) title_ = std::move(t);
        finish_block();
    }
    return pos + n;
}

void IcyDemux::finish_block() {
    in_block_ = false;
    block_.clear();
    remaining_ = metaint_;
}

}  // namespace orvane::audio
