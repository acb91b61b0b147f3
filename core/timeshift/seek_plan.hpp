#pragma once
// Where a seek in the time-shift buffer lands: a pure function of what is
// heard, the buffer's bounds and the songs' marks, so every rule (never
// before the start, never past live, what "previous song" means) is
// table-tested without a stream.

#include <cstdint>
#include <optional>
#include <span>

#include "core/playback/command.hpp"

namespace orvane::timeshift {

// Times in µs on the buffer's own clock (the audio received so far laid end
// to end).
struct SeekSpace {
    int64_t heard_us = 0;  // what is heard now
    int64_t start_us = 0;  // the oldest audio still held
    int64_t live_us = 0;   // where playing "live" stands (the newest audio less the usual lead)
    std::span<const int64_t> marks_us;  // song starts, ascending
};

// A "previous song" pressed this soon into a song goes to the song before
// it; later, to the start of the song heard (as a CD player's back key).
inline constexpr int64_t kPreviousGraceUs = 3'000'000;

// The time to play from for `to`, within [start_us, live_us].
int64_t seek_target(const SeekSpace& space, const audio::Seek& to);

// The index in `marks_us` of the song heard at `at_us`: the last mark at
// or before it; nothing before the first mark.
std::optional<size_t> song_at(std::span<const int64_t> marks_us, int64_t at_us);

}  // namespace orvane::timeshift
