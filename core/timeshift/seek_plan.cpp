/*
 * Works out in two steps where a seek lands: unclamped turns the command into a time on the
 * buffer's clock, and seek_target then forces that time between the buffer's start and live. The
 * first step may therefore return times outside the buffer.
 */
#include "core/timeshift/seek_plan.hpp"

#include <algorithm>
#include <limits>

namespace orvane::timeshift {

std::optional<size_t> song_at(std::span<const int64_t> marks_us, int64_t at_us) {
    auto after = std::upper_bound(marks_us.begin(), marks_us.end(), at_us);
    if (after == marks_us.begin()) return std::nullopt;
    return static_cast<size_t>(after - marks_us.begin() - 1);
}

namespace {

// `from` moved by `ms`; past the range of µs it stops at its end (an
// MPRIS client may ask for any offset, and seek_target clamps it anyway).
int64_t moved_by(int64_t from, int64_t ms) {
    int64_t us = 0, to = 0;
    if (!__builtin_mul_overflow(ms, int64_t{1000}, &us) && !__builtin_add_overflow(from, us, &to))
        return to;
    return ms < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t unclamped(const SeekSpace& s, const audio::Seek& to) {
    using To = audio::Seek::To;
    const auto song = song_at(s.marks_us, s.heard_us);
    switch (to.to) {
        case To::By: return moved_by(s.heard_us, to.ms);
        case To::Position: return moved_by(s.start_us, to.ms);
        case To::SongStart: return song ? s.marks_us[*song] : s.start_us;
        case To::PreviousSong:
            if (!song) return s.start_us;
            // With marks at 0 s and 60 s, hearing 62 s is within the grace and lands on 0 s;
            // hearing 63 s has used it up and lands on 60 s.
            if (s.heard_us - s.marks_us[*song] >= kPreviousGraceUs) return s.marks_us[*song];
            return *song > 0 ? s.marks_us[*song - 1] : s.start_us;
        case To::NextSong: {
            const size_t next = song ? *song + 1 : 0;
            return next < s.marks_us.size() ? s.marks_us[next] : s.live_us;
        }
        case To::Live: return s.live_us;
    }
    return s.heard_us;
}

}  // namespace

int64_t seek_target(const SeekSpace& s, const audio::Seek& to) {
    // std::clamp is undefined when its upper bound is under its lower one, so a live_us behind
    // start_us is raised to it.
    const int64_t live = std::max(s.live_us, s.start_us);
    return std::clamp(unclamped(s, to), s.start_us, live);
}

}  // namespace orvane::timeshift
