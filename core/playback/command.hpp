#pragma once
// What the engine is asked and what it reports.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/util/fieldless.hpp"

namespace orvane::audio {

using fieldless_equality::operator==;  // for the data-less kinds below

struct Play {
    std::string url;
    // The caller's name for the station (its id), given back with each
    // reading of its loudness; may be empty.
    std::string station;
    // The station's loudness (LUFS) learned on earlier visits: leveling
    // starts at the gain it asks for instead of adapting again.
    std::optional<float> learned_lufs;
    bool operator==(const Play&) const = default;
};
struct Stop {};
struct SetVolume {
    float level = 0.0f;  // already clamped to 0.0..1.0
    bool operator==(const SetVolume&) const = default;
};
// Pauses (on) or resumes (off) the station heard: it keeps receiving
// while paused, and resumes where it paused.
struct Pause {
    bool on = true;
    bool operator==(const Pause&) const = default;
};
// Moves what is heard within the time-shift buffer of the station heard;
// never before the buffer's start, never past live.
struct Seek {
    enum class To : uint8_t {
        By,            // `ms` from what is heard now (negative: back)
        Position,      // `ms` from the buffer's start
        SongStart,     // the start of the song heard
        PreviousSong,  // the mark before the song heard
        NextSong,      // the next mark (live when there is none)
        Live,          // the live edge
    };
    To to = To::By;
    int64_t ms = 0;
    bool operator==(const Seek&) const = default;
};
// Saves a song of the buffer to a file: the one heard, or the one of mark
// `mark` (a SongMark id). `station` names the station in the file's tags.
struct KeepSong {
    std::optional<uint64_t> mark;
    std::string station;
    bool operator==(const KeepSong&) const = default;
};
// Keeps every song from now on, one file each, until turned off.
struct SetRecording {
    bool on = false;
    std::string station;  // for the files' tags
    bool operator==(const SetRecording&) const = default;
};
using Command = std::variant<Play, Stop, SetVolume, Pause, Seek, KeepSong, SetRecording>;

namespace status {
using fieldless_equality::operator==;  // for the data-less kinds below

// Nothing is playing. `reason` says why when a stream came to its end by
// itself (a complete HLS playlist played through): an end, not a failure.
// Empty after a Stop.
struct Idle {
    std::string reason;
    bool operator==(const Idle&) const = default;
};
struct Buffering {};
struct Playing {
    uint32_t sample_rate = 0;  // of the source as decoded
    uint16_t channels = 0;
    std::optional<std::string> title;
    bool operator==(const Playing&) const = default;
};
struct Error {
    std::string message;
    // The sound device failed, not the station: nothing to hold against it.
    bool device = false;
    bool operator==(const Error&) const = default;
};
// A playing stream dropped and its slot is connecting again: attempt
// `attempt` (from 1) is under way or waiting, for `reason` (why the stream
// or the previous attempt failed). Audio held in the ring still plays.
struct Reconnecting {
    unsigned attempt = 0;
    std::string reason;
    bool operator==(const Reconnecting&) const = default;
};
}  // namespace status

using Status = std::variant<status::Idle, status::Buffering, status::Playing, status::Error,
                            status::Reconnecting>;

// A playing station's loudness as leveling measured it: the gated
// loudness (LUFS) of its last 40 s of sound, resting on `seconds` of
// sound heard this visit. Sent after the first 10 s of sound, then every
// 30 s, and once more when the station stops.
struct LoudnessReading {
    std::string station;  // as Play named it
    float lufs = 0.0f;
    float seconds = 0.0f;
    bool operator==(const LoudnessReading&) const = default;
};

// The text form the play command prints, e.g. Idle, Idle("stream ended"),
// Playing { sample_rate: 44100, channels: 2, title: Some("x") } or
// Reconnecting { attempt: 1, reason: "server closed the stream" }.
std::string to_text(const Status& s);

}  // namespace orvane::audio
