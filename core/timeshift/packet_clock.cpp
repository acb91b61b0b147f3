#include "core/timeshift/packet_clock.hpp"

#include <algorithm>

namespace orvane::timeshift {
namespace {

// A timestamp this far ahead of where the clock stands is a jump (a wrap,
// a new encoder), not a gap: the part starts again from the clock.
constexpr int64_t kMaxGapUs = 2'000'000;

}  // namespace

int64_t PacketClock::to_us(int64_t v, Rational tb) {
    if (tb.den <= 0 || tb.num <= 0) return 0;
    // Whole units of the denominator first: hours of 90 kHz timestamps
    // times a million would not fit.
    const int64_t scale = tb.num * 1'000'000;
    return v / tb.den * scale + v % tb.den * scale / tb.den;
}

int64_t PacketClock::place(std::optional<int64_t> pts, int64_t duration, Rational time_base) {
    int64_t at = end_us_;
    if (pts) {
        if (!part_origin_) part_origin_ = Origin{*pts, end_us_};
        const int64_t by_pts = part_origin_->at_us + to_us(*pts - part_origin_->pts, time_base);
        if (by_pts >= end_us_ - last_duration_us_ / 2 && by_pts <= end_us_ + kMaxGapUs) {
            at = std::max(by_pts, end_us_ - last_duration_us_ / 2);
        } else {
            part_origin_ = Origin{*pts, end_us_};
        }
    }
    const int64_t dur = duration > 0 ? to_us(duration, time_base) : last_duration_us_;
    if (dur > 0) last_duration_us_ = dur;
    end_us_ = std::max(end_us_, at + dur);
    return at;
}

}  // namespace orvane::timeshift
