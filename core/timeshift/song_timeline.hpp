#pragma once
// The timestamps of a kept song's packets in its file. The packets come
// with the stream's own: they start anywhere, start again where the
// station was connected to anew (or an HLS stream has a discontinuity),
// and some containers leave most of them out (raw AAC has none, MPEG-TS
// one per PES packet). In the file they start at 0 and run on without a
// jump backwards or far ahead, which every muxer requires and every player
// expects.

#include <cstdint>

namespace orvane::audio::timeshift {

// A packet's "no timestamp" (FFmpeg's AV_NOPTS_VALUE). Timestamps past
// ±2^62 (thousands of years in any time base) count as none too.
inline constexpr int64_t kNoTimestamp = INT64_MIN;

class SongTimeline {
public:
    // `jump`: how far past the end of the packet before it a timestamp may
    // lie and still be the stream's own gap, in the packets' time base.
    // Farther ahead, or not after the packet before, the stream started
    // again there.
    explicit SongTimeline(int64_t jump) : jump_(jump) {}

    struct Place {
        int64_t pts = 0;
        int64_t dts = 0;
        bool operator==(const Place&) const = default;
    };
    // The file's timestamps of the next packet: its own (its dts, else its
    // pts) less the song's offset, so the first packet is at 0. One without
    // any goes where the packet before ended; one that jumps goes there
    // too, and the offset follows it for the packets after. A pts is never
    // before its dts. `duration` under 1 counts as 1.
    Place next(int64_t pts, int64_t dts, int64_t duration);

    // Where the last packet placed ends: the song's length so far.
    int64_t end() const { return end_; }

private:
    int64_t jump_;
    bool anchored_ = false;  // offset_ was set by a packet's own timestamp
    int64_t offset_ = 0;     // the stream's timestamp at the file's 0
    int64_t last_dts_ = 0;   // the file's dts of the last packet
    int64_t end_ = 0;
};

}  // namespace orvane::audio::timeshift
