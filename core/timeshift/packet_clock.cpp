#include "core/timeshift/packet_clock.hpp"

#include <algorithm>
#include <limits>

namespace orvane::timeshift {
namespace {

// A timestamp this far ahead of where the clock stands is a jump (a wrap,
// a new encoder), not a gap: the part starts again from the clock.
constexpr int64_t kMaxGapUs = 2'000'000;

}  // namespace

int64_t PacketClock::to_us(int64_t v, Rational tb) {
    if (tb.den <= 0 || tb.num <= 0) return 0;
    constexpr int64_t kMicro = 1'000'000;
    const int64_t saturated =
        v < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // Whole units of the denominator first: hours of 90 kHz timestamps
    // times a million would not fit. Beyond that the µs do not fit at all.
    int64_t whole = 0;
    if (__builtin_mul_overflow(v / tb.den, int64_t{tb.num} * kMicro, &whole)) return saturated;
    // The rest (under one denominator) times the numerator fits; times a
    // million too once divided.
    const int64_t rest = v % tb.den * tb.num;
    const int64_t part = rest / tb.den * kMicro + rest % tb.den * kMicro / tb.den;
    int64_t us = 0;
    if (__builtin_add_overflow(whole, part, &us)) return saturated;
    return us;
}

int64_t PacketClock::place(std::optional<int64_t> pts, int64_t duration, Rational time_base) {
    int64_t at = end_us_;
    if (pts) {
        if (!part_origin_) part_origin_ = Origin{*pts, end_us_};
        // How far past the part's origin the timestamp lies, compared with
        // the window around the clock's end it must fall in: timestamps
        // from the two ends of their range differ by more than int64_t holds.
        const int64_t earliest = end_us_ - last_duration_us_ / 2;
        int64_t ticks = 0;
        const int64_t past = __builtin_sub_overflow(*pts, part_origin_->pts, &ticks)
                                 ? std::numeric_limits<int64_t>::max()
                                 : to_us(ticks, time_base);
        if (past >= earliest - part_origin_->at_us &&
            past <= end_us_ + kMaxGapUs - part_origin_->at_us) {
            at = std::max(part_origin_->at_us + past, earliest);
        } else {
            part_origin_ = Origin{*pts, end_us_};
        }
    }
    const int64_t dur =
        duration > 0 ? std::min(to_us(duration, time_base), kMaxGapUs) : last_duration_us_;
    if (dur > 0) last_duration_us_ = dur;
    end_us_ = std::max(end_us_, at + dur);
    return at;
}

}  // namespace orvane::timeshift
