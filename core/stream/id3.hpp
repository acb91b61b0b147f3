#pragma once
// Titles from ID3v2 tags: the tag at the start of HLS packed-audio segments
// and the timed-metadata frames of MPEG-TS segments. The bytes are outside
// input: every length is checked against what is there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvane::audio {

// Text frames longer than this are not read; a title is cut to kMaxTitleBytes.
inline constexpr size_t kMaxId3FrameBytes = 64 * 1024;
inline constexpr size_t kMaxId3TitleBytes = 1024;

// Total size of the ID3v2 tag that starts `data` (header, frames and the
// footer if flagged): 0 when `data` does not start with a well-formed ID3v2
// header. The size may exceed data.size(): the rest has not arrived yet.
size_t id3_tag_size(std::span<const uint8_t> data);

// The title an ID3v2.3 or v2.4 tag carries, as UTF-8 "Artist - Song":
// a TXXX frame described "StreamTitle" or "title" (or any TXXX whose value
// holds "StreamTitle='...';") first; else TPE1 and TIT2 joined by " - ";
// else whichever of the two is present. Text encodings 0 (ISO-8859-1, read
// with text::to_utf8_guessing since taggers put any charset there), 1
// (UTF-16 with BOM), 2 (UTF-16BE) and 3 (UTF-8). Several values in one frame
// are joined with "/". None when `data` holds no such tag, it is cut short,
// or it has no title. Compressed and encrypted frames are skipped.
std::optional<std::string> id3_title(std::span<const uint8_t> data);

// The title in one packet of an MPEG-TS timed-metadata stream (stream type
// 0x15), read as id3_title reads a tag. The packet is a whole ID3v2 tag, or
// that tag without its first five bytes ("ID3" and the version): FFmpeg 5.1's
// MPEG-TS demuxer takes them for the header of a metadata access unit and
// drops them. The missing header is put back as v2.4 when every frame size
// reads as a v2.4 (syncsafe) size that fits the tag, else as v2.3.
std::optional<std::string> timed_id3_title(std::span<const uint8_t> packet);

}  // namespace orvane::audio
