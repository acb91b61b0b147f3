/*
 * Reduces an ID3v2 tag to one line of UTF-8 for display. id3_title checks the header, undoes
 * tag-wide unsynchronisation, skips an extended header and walks the frames; read_frame puts the
 * texts it knows into a Found, from which the title is chosen at the end. timed_id3_title accepts
 * packets that lack the start of the header, rebuilds it and goes through id3_title too. Spans and
 * views point into the caller's data or a local buffer, so those buffers must live as long as the
 * walk.
 */
#include "core/stream/id3.hpp"

#include <string_view>
#include <vector>

#include "core/stream/icy.hpp"
#include "core/text/charset.hpp"
#include "core/text/text.hpp"

namespace orvane::audio {

namespace {

using Bytes = std::span<const uint8_t>;

// Reads four bytes of 7 bits each, high first: 00 00 02 01 is 2 * 128 + 1 = 257. A set top bit
// means the number is not in this form. `b` must hold at least four bytes.
std::optional<uint32_t> syncsafe(Bytes b) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (b[i] & 0x80) return std::nullopt;
        v = (v << 7) | b[i];
    }
    return v;
}

// An ordinary big-endian 32-bit number; here too `b` needs four bytes.
uint32_t plain(Bytes b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<uint8_t> resync(Bytes b) {
    std::vector<uint8_t> out;
    out.reserve(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
        out.push_back(b[i]);
        // Skips just one zero, so FF 00 00 becomes FF 00. A final FF is kept as it is.
        if (b[i] == 0xFF && i + 1 < b.size() && b[i + 1] == 0x00) ++i;
    }
    return out;
}

std::string_view as_chars(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// A UTF-16 text that cannot be converted gives an empty string, which join later leaves out.
std::string decode_one(uint8_t encoding, Bytes b) {
    switch (encoding) {
        case 0: return text::to_utf8_guessing(as_chars(b));
        case 1:
        case 2: {
            // iconv always knows these two.
            auto s = text::convert_to_utf8(as_chars(b), encoding == 1 ? "UTF-16" : "UTF-16BE");
            return s ? std::move(*s) : std::string();
        }
        default: return text::utf8_lossy(as_chars(b));
    }
}

// The strings of an encoded text, split at terminators (one NUL byte, or
// two at an even offset for the UTF-16 forms). Empty strings are dropped.
std::vector<std::string> decode_strings(uint8_t encoding, Bytes b) {
    const bool wide = encoding == 1 || encoding == 2;
    std::vector<std::string> out;
    size_t start = 0, i = 0;
    auto flush = [&](size_t end) {
        if (end > start) out.push_back(decode_one(encoding, b.subspan(start, end - start)));
    };
    while (i < b.size()) {
        // Wide text moves two bytes at a time so that only a whole zero unit ends a string. In
        // UTF-16BE, 01 00 00 41 has two zeros in the middle, but they belong to two characters.
        if (wide ? (i + 1 < b.size() && b[i] == 0 && b[i + 1] == 0) : b[i] == 0) {
            flush(i);
            i += wide ? 2 : 1;
            start = i;
        } else {
            i += wide ? 2 : 1;
        }
    }
    // The last string needs no terminator. With an odd number of wide bytes `i` ends one past the
    // data, hence the min.
    flush(std::min(i, b.size()));
    return out;
}

// Strings that are blank after trimming add no slash: "A", " ", "B" gives "A/B".
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        std::string_view t = text::trim(p);
        if (t.empty()) continue;
        if (!out.empty()) out += '/';
        out += t;
    }
    return out;
}

struct Found {
    std::string title, artist, stream_title;
};

// TXXX: encoding, a description string, then the value.
void read_txxx(Bytes body, Found& found) {
    if (body.empty()) return;
    const uint8_t enc = body[0];
    Bytes rest = body.subspan(1);
    const bool wide = enc == 1 || enc == 2;
    size_t end = 0;
    while (
        end < rest.size() &&
        !(wide ? (end + 1 < rest.size() && rest[end] == 0 && rest[end + 1] == 0) : rest[end] == 0))
        end += wide ? 2 : 1;
    // No terminator means no value, so the frame is ignored. This also catches an `end` that
    // stepped past an odd-sized wide text.
    if (end >= rest.size()) return;
    const std::string description = text::ascii_lower(decode_one(enc, rest.subspan(0, end)));
    const std::string value = join(decode_strings(enc, rest.subspan(end + (wide ? 2 : 1))));
    // The value may be a whole ICY block, whatever its description says; if no title can be read
    // from it, the earlier stream title stays.
    if (value.find("StreamTitle='") != std::string::npos) {
        if (auto t = parse_stream_title(value)) found.stream_title = *t;
    } else if (description == "streamtitle" || description == "title") {
        found.stream_title = value;
    }
}

// Other frame ids are ignored, and a later frame of the same id replaces the earlier text.
void read_frame(std::string_view id, Bytes body, Found& found) {
    if (id == "TXXX") return read_txxx(body, found);
    if ((id != "TIT2" && id != "TPE1") || body.empty()) return;
    std::string value = join(decode_strings(body[0], body.subspan(1)));
    (id == "TIT2" ? found.title : found.artist) = std::move(value);
}

// Whether the frames of `tag` (a whole v2.4 tag) all have syncsafe sizes
// that end inside the tag, up to its padding.
bool frames_fit_v24(Bytes tag) {
    const size_t total = id3_tag_size(tag);
    if (total == 0 || total > tag.size()) return false;
    Bytes body = tag.subspan(10, total - 10 - (tag[5] & 0x10 ? 10 : 0));
    if (tag[5] & 0x40) {
        if (body.size() < 4) return false;
        auto skip = syncsafe(body);
        if (!skip || *skip > body.size()) return false;
        body = body.subspan(*skip);
    }
    while (body.size() >= 10 && body[0] != 0) {
        auto size = syncsafe(body.subspan(4, 4));
        // A plain size of 200 ends in the byte C8, whose top bit syncsafe refuses; other plain
        // sizes tend to show up here by running past the tag.
        if (!size || *size > body.size() - 10) return false;
        body = body.subspan(10 + *size);
    }
    return true;
}

}  // namespace

// Gives the size the header declares, header and footer included, or 0 when this is no tag. It can
// exceed `data.size()`, so callers compare the two before reading on.
size_t id3_tag_size(std::span<const uint8_t> data) {
    if (data.size() < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
    if (data[3] < 2 || data[3] > 4 || data[4] == 0xFF) return 0;
    auto size = syncsafe(data.subspan(6, 4));
    if (!size) return 0;
    const bool footer = data[3] == 4 && (data[5] & 0x10);
    return 10 + size_t{*size} + (footer ? 10 : 0);
}

std::optional<std::string> id3_title(std::span<const uint8_t> data) {
    const size_t total = id3_tag_size(data);
    if (total == 0 || total > data.size()) return std::nullopt;
    const uint8_t major = data[3], flags = data[5];
    if (major != 3 && major != 4) return std::nullopt;
    const size_t body_size = total - 10 - (major == 4 && (flags & 0x10) ? 10 : 0);
    // Declared outside the branch because `body` points into it for the rest of the function.
    std::vector<uint8_t> unsynced;
    Bytes body = data.subspan(10, body_size);
    if (flags & 0x80) {
        unsynced = resync(body);
        body = unsynced;
    }
    if (flags & 0x40) {  // an extended header to skip
        if (body.size() < 4) return std::nullopt;
        // The v2.3 size leaves out its own four bytes and the v2.4 size includes them. An invalid
        // v2.4 size becomes UINT32_MAX, which the next test refuses.
        size_t skip = major == 3 ? 4 + size_t{plain(body)} : syncsafe(body).value_or(UINT32_MAX);
        if (skip > body.size()) return std::nullopt;
        body = body.subspan(skip);
    }
    Found found;
    // A zero where a frame id should start is padding and ends the walk.
    while (body.size() >= 10 && body[0] != 0) {
        const std::string_view id = as_chars(body.subspan(0, 4));
        const auto size =
            major == 4 ? syncsafe(body.subspan(4, 4)) : std::optional(plain(body.subspan(4, 4)));
        // A bad size hides where the next frame starts, so the walk stops but keeps what was
        // found.
        if (!size || *size > body.size() - 10) break;
        const uint8_t format = body[9];
        Bytes frame = body.subspan(10, *size);
        // Moves on before the checks below, so that each `continue` goes to the next frame.
        body = body.subspan(10 + *size);
        const bool packed =
            major == 4 ? (format & 0x0C) : (format & 0xC0);  // compressed or encrypted
        if (packed || frame.size() > kMaxId3FrameBytes) continue;
        std::vector<uint8_t> frame_unsynced;
        if (major == 4) {
            if (format & 0x01) {  // a data length indicator comes first
                if (frame.size() < 4) continue;
                frame = frame.subspan(4);
            }
            if (format & 0x02) {
                frame_unsynced = resync(frame);
                frame = frame_unsynced;
            }
        } else if (format & 0x20) {  // a group identifier byte comes first
            if (frame.empty()) continue;
            frame = frame.subspan(1);
        }
        read_frame(id, frame, found);
    }
    // A stream title wins over the frames. Otherwise artist "A" and title "B" give "A - B", and if
    // one is empty the other stands alone.
    std::string title = !found.stream_title.empty() ? found.stream_title
                        : !found.artist.empty() && !found.title.empty()
                            ? found.artist + " - " + found.title
                            : found.artist + found.title;
    if (title.empty()) return std::nullopt;
    return std::string(text::utf8_prefix(title, kMaxId3TitleBytes));
}

std::optional<std::string> timed_id3_title(std::span<const uint8_t> packet) {
    if (id3_tag_size(packet) != 0) return id3_title(packet);
    // What is left must be the flags byte and the tag size at least.
    if (packet.size() < 5) return std::nullopt;
    // Supplies the five bytes before the flags. The packet's first byte then lands at index 5 as
    // the flags and the next four at 6 to 9 as the size, where id3_tag_size reads them.
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0};
    tag.insert(tag.end(), packet.begin(), packet.end());
    // The version byte is missing, so v2.4 is tried first; frame sizes that do not fit it mean the
    // tag is read as v2.3, with plain sizes.
    if (!frames_fit_v24(tag)) tag[3] = 3;
    return id3_title(tag);
}

}  // namespace orvane::audio
