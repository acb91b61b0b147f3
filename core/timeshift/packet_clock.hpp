#pragma once
// The time-shift buffer's own clock: every packet of a station laid end to
// end in µs, across connections and parts whose timestamps start anywhere,
// wrap or are missing. Within a part a packet's time follows its timestamp
// (so a lost packet leaves its gap); where timestamps are missing or run
// backwards, it follows the previous packet's end.

#include <cstdint>
#include <optional>

namespace orvane::timeshift {

// A time base as FFmpeg states one (AVRational: 32-bit terms).
struct Rational {
    int32_t num = 1;
    int32_t den = 1;
};

class PacketClock {
public:
    // A new part begins with the next packet (a connection, an HLS
    // discontinuity): its timestamps start again from the end so far.
    void new_part() { part_origin_.reset(); }

    // The start time of a packet with timestamp `pts` (nothing if unknown)
    // and `duration` (0 if unknown) in units of `time_base`; moves the
    // clock past it. A duration longer than a jump (see the .cpp) counts as
    // a jump's length: a stream cannot move the clock hours on with one
    // packet.
    int64_t place(std::optional<int64_t> pts, int64_t duration, Rational time_base);

    // Where the next packet would start.
    int64_t end_us() const { return end_us_; }

private:
    // `v` units of `tb` in µs, saturated at the ends of int64_t.
    static int64_t to_us(int64_t v, Rational tb);

    int64_t end_us_ = 0;
    int64_t last_duration_us_ = 0;
    // The part's first timestamp and the clock time it stands at.
    struct Origin {
        int64_t pts = 0;
        int64_t at_us = 0;
    };
    std::optional<Origin> part_origin_;
};

}  // namespace orvane::timeshift
