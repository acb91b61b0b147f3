#pragma once
// What a desktop media control (MPRIS) sees of the player and what it may ask
// of it, as plain values: the interface thread computes a MediaState from its
// model once a frame, and the bus thread turns calls into MediaCommands. The
// mapping from stream titles and station ids to track data lives here so it
// is tested without a bus.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/playback/command.hpp"
#include "core/util/fieldless.hpp"

namespace orvane::audio::media {

namespace cmd {
using fieldless_equality::operator==;  // for the data-less kinds below

struct Play {};  // resumes a pause; else the last station again, or the one under the cursor
struct PlayPause {};
// Pauses the station heard while the time-shift buffer holds data; without
// one live radio cannot pause, and it stops.
struct Pause {};
struct Stop {};
struct Next {};
struct Previous {};
struct SetVolume {
    double level = 0.0;  // as the caller sent it; clamped by the receiver
    bool operator==(const SetVolume&) const = default;
};
struct OpenUri {
    std::string uri;  // unchecked text from the bus
    bool operator==(const OpenUri&) const = default;
};
struct Quit {};
// Moves what is heard within the time-shift buffer: by `offset_us`
// (negative: back), or to `position_us` from the buffer's start when
// `track_id` is the track heard (a call for another track is stale).
struct Seek {
    int64_t offset_us = 0;
    bool operator==(const Seek&) const = default;
};
struct SetPosition {
    std::string track_id;  // unchecked text from the bus
    int64_t position_us = 0;
    bool operator==(const SetPosition&) const = default;
};
}  // namespace cmd

using Command =
    std::variant<cmd::Play, cmd::PlayPause, cmd::Pause, cmd::Stop, cmd::Next, cmd::Previous,
                 cmd::SetVolume, cmd::OpenUri, cmd::Quit, cmd::Seek, cmd::SetPosition>;

enum class Playback : uint8_t { Stopped, Playing, Paused };

// "Playing", "Paused" or "Stopped".
std::string_view playback_word(Playback p);

// Playing while sound is on its way or heard; stopped when idle or failed.
// Never Paused: a pause is the time-shift buffer's, not the status's.
Playback playback_of(const Status& s);

// The station last started, as a track.
struct Track {
    std::string id;     // D-Bus object path made from the station id
    std::string title;  // the song, or the station's name
    std::optional<std::string> artist;
    std::string album;  // the station's name
    std::string url;
    bool operator==(const Track&) const = default;
};

struct State {
    Playback playback = Playback::Stopped;
    std::optional<Track> track;  // absent until a station was started
    float volume = 0.0f;         // 0.0..1.0
    // Both while the time-shift buffer holds data.
    bool can_pause = false;
    bool can_seek = false;
    // What is heard, from the buffer's start, and how far it is behind
    // live; both 0 without a buffer.
    int64_t position_us = 0;
    int64_t behind_us = 0;
    bool operator==(const State&) const = default;
};

// Whether what is heard jumped from `before` to `after`, `elapsed` later
// (a seek, by any hand), rather than time passing. Told by the distance to
// live, not by the position: at live a full buffer drops its oldest part
// as it takes the newest, so the position from its start stands still
// while time passes. Playing keeps that distance; a pause adds at most the
// time elapsed. A second either way is no jump. No jump without a buffer
// on both sides or across a change of station.
bool position_jumped(const State& before, const State& after, std::chrono::milliseconds elapsed);

// A stream title read as "Artist - Song" (the first " - " or " – " splits
// it); both parts trimmed. Without a separator, or with one side empty, the
// whole trimmed text is the song and there is no artist.
struct TitleParts {
    std::optional<std::string> artist;
    std::string song;
    bool operator==(const TitleParts&) const = default;
};
TitleParts split_title(std::string_view stream_title);

// The track of a station. Texts are sanitized (no control characters, valid
// UTF-8) because they leave the program; an empty or absent stream title
// gives the station's name as the title.
Track make_track(std::string_view station_id, std::string_view station_name, std::string_view url,
                 const std::optional<std::string>& stream_title);

// A D-Bus object path for a station id: "/org/orvane/station/" and the id
// with every byte outside [A-Za-z0-9] written as "_xx" (hex), so distinct
// ids give distinct paths. An empty id gives the "no track" path.
std::string track_path(std::string_view station_id);
inline constexpr std::string_view kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The only addresses a remote caller may ask to play: what net::is_http_url
// accepts (http or https with a host, no white space, controls or
// backslash), in valid UTF-8 without C1 controls and at most 4096 bytes.
bool is_stream_uri(std::string_view uri);

}  // namespace orvane::audio::media
