#pragma once
// Playlist answers (.pls, .m3u, .asx, .xspf) told apart from audio and from
// HLS, and read into the stream URLs they name, in order.

#include <string>
#include <string_view>
#include <vector>

#include "core/util/limits.hpp"

namespace orvane::audio {

enum class PlaylistKind {
    None,  // not a playlist: audio (or anything else) for the decoder
    Pls,
    M3u,  // plain or extended M3U (also an .m3u8 without HLS tags)
    Asx,
    Xspf,
    Hls,  // an M3U with #EXT-X- tags: for the HLS client, not parse_playlist
};

// "pls", "m3u", "asx", "xspf", "hls" or "none".
std::string_view playlist_kind_name(PlaylistKind kind);

// The kind of an answer, from its Content-Type header (parameters allowed,
// may be empty), its final URL and the first bytes of its body (up to
// limits::kPlaylistSniffBytes). The content decides whenever it shows a signature
// ("[playlist]", "#EXTM3U", "<asx", an XSPF root, a first line that is an
// http(s) URL), whatever the header says: servers label playlists
// audio/mpeg and audio text/plain. Binary content (NUL or control bytes) is
// never a playlist. The header and the URL's extension only decide for text
// without a signature (a bare M3U of relative paths).
PlaylistKind detect_playlist(std::string_view content_type, std::string_view url,
                             std::string_view head);

struct PlaylistEntries {
    std::vector<std::string> urls;  // absolute http(s) URLs, in playlist order, no repeats
    size_t dropped = 0;             // entries refused (see parse_playlist)
};

// The entries of a Pls, M3u, Asx or Xspf body (None and Hls give nothing).
// Each entry is trimmed, its spaces and non-ASCII bytes percent-encoded,
// then resolved against `base_url` (the playlist's own URL after redirects,
// RFC 3986). Only http: and https: results are kept: file: URLs, Windows
// paths, other schemes and entries with control characters are dropped and
// counted. A path such as "/music/a.mp3" resolves to the playlist's own web
// server, never to a local file. Only the first limits::kPlaylistBytes of
// `body` are read and at most limits::kPlaylistEntries URLs kept.
PlaylistEntries parse_playlist(PlaylistKind kind, std::string_view body, std::string_view base_url);

// One entry of a playlist as written: its location untouched (neither
// trimmed, resolved nor checked), the title the playlist gives it (M3U
// #EXTINF, PLS TitleN, XSPF and ASX <title>; empty when none) and the line,
// from 1, its location is on.
struct PlaylistItem {
    std::string location;
    std::string title;
    size_t line = 0;
};

// Every entry of a Pls, M3u, Asx or Xspf body in playlist order (None and
// Hls give nothing). Nothing is capped here: the caller bounds `body`.
std::vector<PlaylistItem> playlist_items(PlaylistKind kind, std::string_view body);

}  // namespace orvane::audio
