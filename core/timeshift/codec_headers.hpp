#pragma once
// What a kept song's file takes from its codec's own headers, and what it
// puts right in them. A demuxer that has read no frames yet names every
// MPEG audio layer MP3; FLAC's STREAMINFO states the length and checksum
// of the whole stream, which a song cut from it does not have.

#include <cstdint>
#include <optional>
#include <span>

namespace orvane::audio::timeshift {

// The layer (1, 2 or 3) of the MPEG audio frame `frame` begins with;
// nothing when it does not begin with a frame header.
std::optional<int> mpeg_audio_layer(std::span<const uint8_t> frame);

// Marks the stream's sample count and MD5 sum unknown (0) in `extradata`,
// a STREAMINFO block bare or after "fLaC" and a block header, as FFmpeg's
// demuxers give it. False, and nothing changed, when it is neither.
bool clear_flac_totals(std::span<uint8_t> extradata);

// Bytes a FLAC file begins with up to the end of its STREAMINFO.
inline constexpr size_t kFlacHeadBytes = 42;

// Sets the sample count in `head`, the first kFlacHeadBytes of a FLAC
// file. False, and nothing changed, when `head` is no FLAC file's start
// or the count does not fit STREAMINFO's 36 bits.
bool set_flac_total(std::span<uint8_t> head, uint64_t samples);

}  // namespace orvane::audio::timeshift
