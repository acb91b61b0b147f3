#pragma once
// What the interface sees of the time-shift buffer of the station heard:
// where what is heard stands against live, the songs the buffer holds, and
// the one-line notices the engine gives about keeping songs and the
// buffer itself.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::audio {

// Less than this behind live counts as live: the engine's own latency.
inline constexpr int64_t kLiveSlackMs = 1000;

// A title change in the buffer: the start of a song.
struct SongMark {
    uint64_t id = 0;          // unique within one engine run
    int64_t clock_ms = 0;     // wall clock (Unix ms) when it was live
    int64_t position_ms = 0;  // from the buffer's start
    std::string title;        // the stream title, as the station sent it
    bool kept = false;        // saved, or being saved, to a file
    bool playing = false;     // the song heard now
    bool operator==(const SongMark&) const = default;
};

struct TimeshiftView {
    // The buffer holds data that can be paused and sought in.
    bool available = false;
    bool paused = false;
    // Every song is kept from now on (see SetRecording).
    bool recording = false;
    // How far what is heard is behind live; 0 when heard live.
    int64_t behind_ms = 0;
    // What is heard, and the buffer's length, both from the buffer's start.
    int64_t position_ms = 0;
    int64_t length_ms = 0;
    // Audio was dropped from the buffer before it was heard (a pause
    // longer than the buffer): how much.
    int64_t lost_ms = 0;
    std::vector<SongMark> marks;  // oldest first
    bool operator==(const TimeshiftView&) const = default;
};

// A one-line report of the engine about time-shift and kept songs, such as
// "kept Artist - Title.mp3" or "time-shift off: No space left on device".
struct EngineNotice {
    enum class Kind : uint8_t { Kept, KeepFailed, TimeshiftOff };
    Kind kind = Kind::Kept;
    std::string text;
    bool operator==(const EngineNotice&) const = default;
};

}  // namespace orvane::audio
