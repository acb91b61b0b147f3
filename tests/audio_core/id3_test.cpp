/*
 * Checks how titles are read from ID3 tags, using hand-built tags and two ffmpeg samples. Frame
 * builders turn text into frame bytes, tag() wraps those frames in a header whose size it
 * computes, and headless() strips the first five bytes for the timed variant. Tables of named
 * cases then compare the parsers' results with an expected title or nullopt. The last test feeds
 * randomly damaged tags to both title readers and checks only the length of what they return.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/stream/id3.hpp"

namespace orvane::audio {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the whole view, NULs included. A bare literal converted to a view ends at its first NUL,
// so the constants below pass their length.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Tags as ffmpeg writes them at the head of an MP3 (-metadata title=Halo
// -metadata artist=Beyoncé): v2.4 in UTF-8, v2.3 with a Latin-1 TIT2 and a
// UTF-16 TPE1 with its byte-order mark.
const Bytes kFfmpegV24 =
    bytes(std::string_view("ID3\x04\x00\x00\x00\x00\x00GTIT2\x00\x00\x00\x06\x00\x00\x03Halo\x00TPE"
                           "1\x00\x00\x00\x0a\x00\x00\x03"
                           "Beyonc\xc3\xa9\x00TSSE\x00\x00\x00\x0f\x00\x00\x03Lavf59.27."
                           "100\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                           81));
// The size byte 'P' is 0x50, so 80 bytes follow the 10-byte header, which gives the 90 passed as
// length. The literal is split before "B" and "c" because a hex escape would otherwise swallow
// those letters as further digits.
const Bytes kFfmpegV23 = bytes(std::string_view(
    "ID3\x03\x00\x00\x00\x00\x00PTIT2\x00\x00\x00\x06\x00\x00\x00Halo\x00TPE1\x00\x00\x00\x13\x00"
    "\x00\x01\xff\xfe"
    "B\x00"
    "e\x00y\x00o\x00n\x00"
    "c\x00\xe9\x00\x00\x00TSSE\x00\x00\x00\x0f\x00\x00\x00Lavf59.27.100\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00",
    90));

// Spreads n over four bytes of seven bits, highest first, leaving each top bit clear. For example,
// 201 becomes 00 00 01 49, since 128 + 0x49 is 201. Values must stay below 2^28, or the upper bits
// are lost.
Bytes syncsafe(size_t n) {
    return {static_cast<uint8_t>(n >> 21 & 0x7F), static_cast<uint8_t>(n >> 14 & 0x7F),
            static_cast<uint8_t>(n >> 7 & 0x7F), static_cast<uint8_t>(n & 0x7F)};
}

// One v2.4 frame (flags given) and a whole tag around frames.
Bytes frame24(std::string_view id, std::string_view body, uint8_t format_flags = 0) {
    Bytes f = bytes(id);
    // The size counts the body exactly as given, so a data length indicator or inserted
    // unsynchronisation bytes must already be in it.
    Bytes size = syncsafe(body.size());
    f.insert(f.end(), size.begin(), size.end());
    f.push_back(0);
    f.push_back(format_flags);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Frames go in unchanged, so the caller must pick the frame builder that fits `major`. The header
// size is syncsafe for v2.3 as well as v2.4; only the frame sizes differ.
Bytes tag(uint8_t major, const std::vector<Bytes>& frames, uint8_t flags = 0) {
    Bytes body;
    for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
    Bytes t = {'I', 'D', '3', major, 0, flags};
    Bytes size = syncsafe(body.size());
    t.insert(t.end(), size.begin(), size.end());
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

std::string s(const char* p) { return std::string(p); }
// Needed for bodies with embedded NULs, which the one-argument form would cut off. n counts the
// encoding byte too: "\x03", "StreamTitle", a NUL and "Live - Now" make 1 + 11 + 1 + 10 = 23.
std::string s(const char* p, size_t n) { return std::string(p, n); }

TEST(Id3Title, Tags) {
    struct Case {
        const char* what;
        Bytes data;
        std::optional<std::string> want;
    };
    // The first body byte selects the text encoding: 0 Latin-1, 1 UTF-16 with a byte-order mark, 2
    // UTF-16BE, 3 UTF-8. In the unsynchronised case, 00 FF 00 00 FE loses the zero after FF and
    // becomes 00 FF 00 FE, which reads "ÿþ". The cut-short tag still holds a complete TIT2 frame
    // (bytes 10 to 25) yet must give nothing, because the tag itself is incomplete.
    const std::vector<Case> cases = {
        {"ffmpeg v2.4", kFfmpegV24, "Beyoncé - Halo"},
        {"ffmpeg v2.3", kFfmpegV23, "Beyoncé - Halo"},
        {"TXXX StreamTitle wins",
         tag(4, {frame24("TIT2", s("\x03Song")),
                 frame24("TPE1", s("\x03"
                                   "Artist")),
                 frame24("TXXX", s("\x03StreamTitle\0Live - Now", 23))}),
         "Live - Now"},
        {"TXXX holding an ICY line",
         tag(4, {frame24("TXXX", s("\x03\0StreamTitle='A - B';StreamUrl='';", 35))}), "A - B"},
        {"other TXXX ignored",
         tag(4, {frame24("TXXX", s("\x03"
                                   "comment\0hello",
                                   14)),
                 frame24("TIT2", s("\x03Song"))}),
         "Song"},
        {"title alone", tag(4, {frame24("TIT2", s("\x03Song"))}), "Song"},
        {"artist alone",
         tag(4, {frame24("TPE1", s("\x03"
                                   "Artist"))}),
         "Artist"},
        {"Latin-1 text",
         tag(4, {frame24("TIT2", s("\x00"
                                   "Caf\xe9",
                                   5))}),
         "Café"},
        {"UTF-16BE", tag(4, {frame24("TIT2", s("\x02\0K\0i\0n\0o", 9))}), "Kino"},
        {"UTF-16 with BOM, two values",
         tag(4, {frame24("TPE1", s("\x01\xff\xfe"
                                   "A\0\0\0\xff\xfe"
                                   "B\0",
                                   11))}),
         "A/B"},
        {"v2.4 multiple values",
         tag(4, {frame24("TPE1", s("\x03"
                                   "A\0B",
                                   4))}),
         "A/B"},
        {"data length indicator", tag(4, {frame24("TIT2", s("\0\0\0\x05\x03Song", 9), 0x01)}),
         "Song"},
        {"frame unsynchronised", tag(4, {frame24("TIT2", s("\x02\x00\xff\x00\x00\xfe", 6), 0x02)}),
         "ÿþ"},
        {"compressed frame skipped",
         tag(4, {frame24("TIT2", s("\x03Zzz"), 0x08), frame24("TPE1", s("\x03"
                                                                        "A"))}),
         "A"},
        {"no title frames", tag(4, {frame24("TSSE", s("\x03Lavf"))}), std::nullopt},
        {"empty values", tag(4, {frame24("TIT2", s("\x03")), frame24("TPE1", s("\x03  "))}),
         std::nullopt},
        {"v2.2 is not read", tag(2, {}), std::nullopt},
        {"cut short", Bytes(kFfmpegV24.begin(), kFfmpegV24.begin() + 40), std::nullopt},
        {"not id3", bytes("\xff\xfb\x90\x64 mpeg frame"), std::nullopt},
        {"frame larger than the tag",
         tag(4, {Bytes{'T', 'I', 'T', '2', 0, 0, 0x7F, 0x7F, 0, 0, 3, 'x'}}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(id3_title(c.data), c.want) << c.what;
}

// One v2.3 frame: its size is a plain 32-bit number.
Bytes frame23(std::string_view id, std::string_view body) {
    Bytes f = bytes(id);
    const size_t n = body.size();
    // Big-endian, with all eight bits of each byte in use: 301 becomes 00 00 01 2D.
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(n >> shift));
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A tag as FFmpeg 5.1's MPEG-TS demuxer hands it out: without "ID3" and the
// version.
Bytes headless(const Bytes& tag) { return Bytes(tag.begin() + 5, tag.end()); }

TEST(TimedId3Title, WholeTagsAndTagsMissingTheirFirstFiveBytes) {
    const std::string long_title(200, 'a');    // a size byte above 0x7F: not syncsafe
    const std::string longer_title(300, 'b');  // 0x12D: syncsafe bytes, but 173 as v2.4
    struct Case {
        const char* what;
        Bytes packet;
        std::optional<std::string> want;
    };
    // Without the version byte, the frame size format has to be inferred. Sizes below 128 are the
    // same bytes in both formats. With the encoding byte, the 200-character title takes 201 bytes:
    // C9 in v2.3 cannot be syncsafe, while v2.4's 01 49 read as a plain number is 329, past the
    // tag's end. For 301 bytes, the wrong reading of 173 would land inside the artist text, so the
    // TIT2 after it would be missed.
    const std::vector<Case> cases = {
        {"whole v2.4 tag", tag(4, {frame24("TIT2", s("\x03Timed One"))}), "Timed One"},
        {"whole v2.3 tag", kFfmpegV23, "Beyoncé - Halo"},
        {"v2.4 without its head", headless(tag(4, {frame24("TIT2", s("\x03Timed One"))})),
         "Timed One"},
        {"ffmpeg v2.4 without its head", headless(kFfmpegV24), "Beyoncé - Halo"},
        {"ffmpeg v2.3 without its head (small sizes read alike)", headless(kFfmpegV23),
         "Beyoncé - Halo"},
        {"v2.4 frame of 200 bytes", headless(tag(4, {frame24("TIT2", "\x03" + long_title)})),
         long_title},
        {"v2.3 frame of 200 bytes", headless(tag(3, {frame23("TIT2", "\x03" + long_title)})),
         long_title},
        {"v2.3 frame of 300 bytes",
         headless(tag(3, {frame23("TPE1", "\x03" + longer_title), frame23("TIT2", s("\x03Song"))})),
         longer_title + " - Song"},
        {"StreamTitle TXXX without its head",
         headless(tag(4, {frame24("TXXX", s("\x03StreamTitle\0Live - Now", 23))})), "Live - Now"},
        {"no title frame",
         headless(tag(4, {frame24("PRIV", s("com.apple.streaming.transportStreamTimestamp"))})),
         std::nullopt},
        {"cut short", Bytes(kFfmpegV24.begin() + 5, kFfmpegV24.begin() + 40), std::nullopt},
        {"flags and size only", Bytes{0, 0, 0, 0, 0}, std::nullopt},
        {"too short for a size", Bytes{0, 0, 0}, std::nullopt},
        {"empty", Bytes{}, std::nullopt},
        {"audio bytes", bytes("\xff\xf1\x50\x80\x02\x1f\xfc adts"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(timed_id3_title(c.packet), c.want) << c.what;
}

TEST(Id3TagSize, Headers) {
    EXPECT_EQ(id3_tag_size(kFfmpegV24), 81u);
    EXPECT_EQ(id3_tag_size(std::span(kFfmpegV24).first(10)), 81u);  // known before the rest arrives
    // Only the flag is set and no footer bytes are appended, so the expected 20 comes from the
    // header alone: 10 for it, 0 for the body, 10 for the footer.
    Bytes footer = tag(4, {}, 0x10);
    EXPECT_EQ(id3_tag_size(footer), 20u);
    EXPECT_EQ(id3_tag_size(tag(3, {}, 0x10)), 10u);  // only v2.4 has a footer
    EXPECT_EQ(id3_tag_size(tag(2, {})), 10u);
    EXPECT_EQ(id3_tag_size(tag(5, {})), 0u);  // a version this reader does not know
    EXPECT_EQ(id3_tag_size(bytes("ID3\x04\xff\x00\x00\x00\x00\x00")), 0u);  // revision 0xFF
    EXPECT_EQ(id3_tag_size(bytes("ID3\x04\x00\x00\x00\x00\x80\x00")), 0u);  // not syncsafe
    EXPECT_EQ(id3_tag_size(bytes("ID3\x04")), 0u);
    EXPECT_EQ(id3_tag_size(bytes("TAG.......")), 0u);
}

TEST(Id3Title, AnyBytesAreSafe) {
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        Bytes data = kFfmpegV23;
        for (int k = 0; k < 4; ++k) data[rng() % data.size()] = static_cast<uint8_t>(rng());
        // Cuts the 90-byte sample to between 0 and 90 bytes, so empty and full-length inputs both
        // can occur.
        data.resize(rng() % (data.size() + 1));
        auto t = id3_title(data);
        if (t) {
            EXPECT_LE(t->size(), kMaxId3TitleBytes);
        }
        // Drops the same five bytes as headless(), but clamps the offset because the data may now
        // be shorter and subspan must not start past the end.
        auto timed = timed_id3_title(std::span(data).subspan(std::min<size_t>(5, data.size())));
        if (timed) {
            EXPECT_LE(timed->size(), kMaxId3TitleBytes);
        }
    }
}

}  // namespace
}  // namespace orvane::audio
