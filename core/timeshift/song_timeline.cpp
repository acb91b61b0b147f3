/*
 * Maps a stream's timestamps onto a clock that starts at 0 by subtracting an offset. Each call of
 * next builds on the end and dts left by the call before, so packets must be passed in file order.
 */
#include "core/timeshift/song_timeline.hpp"

#include <algorithm>
#include <limits>

namespace orvane::audio::timeshift {
namespace {

constexpr int64_t kTimestampRange = int64_t(1) << 62;

int64_t own_or_none(int64_t ts) {
    return ts > -kTimestampRange && ts < kTimestampRange ? ts : kNoTimestamp;
}

int64_t saturated_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturated_sub(int64_t a, int64_t b) {
    int64_t diff = 0;
    if (!__builtin_sub_overflow(a, b, &diff)) return diff;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

SongTimeline::Place SongTimeline::next(int64_t pts, int64_t dts, int64_t duration) {
    pts = own_or_none(pts);
    dts = own_or_none(dts);
    const int64_t own = dts != kNoTimestamp ? dts : pts;
    int64_t at = end_;
    if (own != kNoTimestamp) {
        const int64_t moved = saturated_sub(own, offset_);
        if (anchored_ && moved > last_dts_ && moved <= saturated_add(end_, jump_)) {
            at = moved;
        } else {
            // With end_ at 500 and own at 9000 the offset becomes 8500: this packet lands at 500,
            // and a later one stamped 9100 moves to 600.
            offset_ = saturated_sub(own, end_);
            anchored_ = true;
        }
    }
    Place place{at, at};
    if (pts != kNoTimestamp && anchored_) {
        const int64_t moved = saturated_sub(pts, offset_);
        if (moved > at && moved <= saturated_add(at, jump_)) place.pts = moved;
    }
    last_dts_ = at;
    // At least 1, so a following packet without timestamps still gets a larger dts.
    end_ = saturated_add(at, std::max<int64_t>(duration, 1));
    return place;
}

}  // namespace orvane::audio::timeshift
