#pragma once
// MPEG-TS segments built byte by byte, as HLS packagers write them: one
// program holding an ADTS AAC stream and a timed-metadata stream (stream
// type 0x15) carrying whole ID3 tags. ffmpeg 5.1 cannot be asked for these:
// its muxer has no way to take the tags in, and its demuxer drops the first
// five bytes of each.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

// An ID3v2.4 tag holding one TIT2 frame (UTF-8).
std::string id3_title_tag(const std::string& title);

struct TimedId3Options {
    // Name the metadata stream "ID3 " in a metadata descriptor, as the HLS
    // timed-metadata rules ask; without it only the stream type says so.
    bool descriptor = true;
};

// Cuts `adts` (ADTS AAC frames, as ffmpeg's "-f adts" writes them) into
// MPEG-TS segments of `frames_per_segment` frames each, every segment
// starting with its PAT and PMT. Segment i begins with `tags[i]` on the
// metadata stream when i < tags.size() and that tag is not empty.
// Timestamps and continuity counters run on across the segments.
std::vector<std::string> mpegts_segments(std::string_view adts, size_t frames_per_segment,
                                         const std::vector<std::string>& tags,
                                         const TimedId3Options& options = {});

}  // namespace orvane::testing
