#pragma once
// What a desktop media control (MPRIS) sees of the player and what it may ask
// of it, as plain values: the interface thread computes a MediaState from its
// model once a frame, and the bus thread turns calls into MediaCommands. The
// mapping from stream titles and station ids to track data lives here so it
// is tested without a bus.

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

struct Play {};  // the last station again, or the one under the cursor
struct PlayPause {};
struct Stop {};  // also Pause: live radio cannot pause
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
}  // namespace cmd

using Command = std::variant<cmd::Play, cmd::PlayPause, cmd::Stop, cmd::Next, cmd::Previous,
                             cmd::SetVolume, cmd::OpenUri, cmd::Quit>;

enum class Playback : uint8_t { Stopped, Playing };

// "Playing" or "Stopped".
std::string_view playback_word(Playback p);

// Playing while sound is on its way or heard; stopped when idle or failed.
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
    bool operator==(const State&) const = default;
};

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
