#pragma once
// The HLS client's decisions as pure functions of parsed playlists: which
// stream of a master playlist to try first, where to start in a live
// playlist, when to reload it and which segments a reload brought.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream/hls_playlist.hpp"

namespace orvane::audio::hls {

enum class CodecKind {
    Audio,         // an audio codec our FFmpeg build decodes
    Video,         // a video codec: the stream carries pictures we drop
    Other,         // subtitles, captions
    UnknownAudio,  // anything else, taken as an audio codec we cannot decode
};

// Classifies one entry of CODECS. Audio we decode: AAC (mp4a.40.2 LC,
// .40.5 HE, .40.29 HEv2, .40.1 Main), MP3 (mp4a.40.34, mp4a.69, mp4a.6B,
// "mp3"), AC-3 and E-AC-3 (ac-3, ec-3, mp4a.a5, mp4a.a6), Opus, FLAC and
// ALAC. xHE-AAC (mp4a.40.42) and the rest count as UnknownAudio.
CodecKind classify_codec(std::string_view codec);

// One media playlist to try.
struct StreamChoice {
    std::string uri;
    uint64_t bandwidth = 0;           // of the variant it came from
    std::vector<std::string> codecs;  // of that variant
    bool audio_only = false;          // known to carry no video
};

// The media playlists of a master playlist, best first; the client tries
// the next one when one fails. Variants listing only audio codecs we cannot
// decode are left out (an empty CODECS is given the benefit of the doubt).
// Order: audio-only variants, highest bandwidth first; then the audio-only
// renditions (#EXT-X-MEDIA TYPE=AUDIO with a URI) of groups the remaining
// variants use, DEFAULT=YES first; then the variants with video, lowest
// bandwidth first, because their audio is the same and the pictures are
// thrown away. A URI appears once.
std::vector<StreamChoice> variant_order(const MasterPlaylist& master);

// Index of the segment to start with. From the first segment when the
// playlist is complete (`ended`, or PLAYLIST-TYPE VOD). Live and
// growing EVENT playlists start at the latest segment that still leaves at
// least three target durations of segments after its start (RFC 8216,
// section 6.3.3): close to the live edge for a quick first sound, never
// inside the last segment, with enough ahead to fetch before the next
// reload. A playlist shorter than that starts at its first segment. Returns
// segments.size() for an empty playlist.
size_t start_index(const MediaPlaylist& playlist);

// Clamp of reload_delay, so a hostile or broken TARGETDURATION neither
// spins the client nor stalls it for days.
inline constexpr std::chrono::milliseconds kMinReload{250};
inline constexpr std::chrono::milliseconds kMaxReload{60'000};

// Wait before the next reload, counted from the start of the last one
// (RFC 8216, section 6.3.4): the target duration after a reload that
// brought something new (or after the first load), half of it after an
// unchanged reload. None for a complete playlist: it is never reloaded.
std::optional<std::chrono::milliseconds> reload_delay(const MediaPlaylist& playlist, bool changed);

// How long a live playlist may bring no new segment before the client gives
// up on it (a read error, so the slot reconnects instead of staying
// silent): three reload delays after a change, and at least 6 s. Counted
// from the clamped delay, so a hostile TARGETDURATION cannot make it days.
std::chrono::milliseconds stale_window(const MediaPlaylist& playlist);

// What a (re)loaded playlist holds after the segments already taken.
struct NewSegments {
    size_t first = 0;        // index of the first segment to play; segments.size() for none
    uint64_t missed = 0;     // segments that slid out of the window before we got them
    bool restarted = false;  // sequence numbers went far back: the encoder restarted
    bool any(const MediaPlaylist& p) const { return first < p.segments.size(); }
};

// `next_sequence` is the media sequence number the client wants next (one
// past the last segment it took). Segments from that number on are new. A
// playlist that lags a little behind (a stale cache) brings nothing; one
// whose numbers went back by more than its own length is a restarted
// encoder: playing resumes from start_index(), and the client should treat
// it as a discontinuity.
NewSegments new_segments(const MediaPlaylist& playlist, uint64_t next_sequence);

}  // namespace orvane::audio::hls
