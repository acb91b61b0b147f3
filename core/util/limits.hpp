#pragma once
// Every cap on what outside input may make the program store or do, in one
// place, each with the reason for its size. A station is run by anyone: its
// playlists, keys and replies are read as if written to hurt, so every byte
// count, entry count and depth they control stops at one of these.

#include <cstddef>

namespace orvane::limits {

// --- HLS (RFC 8216) ---

// A playlist body: a day of 2 s segments with long URIs fits in a tenth of it.
inline constexpr size_t kHlsPlaylistBytes = 2 * 1024 * 1024;
// One line of a playlist, and any URI it names once resolved: real ones are
// a few hundred bytes. A longer line refuses the playlist, so no one URI can
// be copied into every segment that uses it.
inline constexpr size_t kHlsLineBytes = 4096;
// Segments of a media playlist (11 hours of 2 s segments).
inline constexpr size_t kHlsSegments = 20000;
// Variants of a master playlist, and audio renditions, each: real masters
// list a handful; the rest are ignored.
inline constexpr size_t kHlsVariants = 200;
// Entries of a variant's CODECS list read: one audio, one video and a
// caption format in practice; the rest are ignored.
inline constexpr size_t kHlsCodecs = 16;
// An #EXTINF title, cut here.
inline constexpr size_t kHlsTitleBytes = 1024;
// A key file is 16 bytes.
inline constexpr size_t kHlsKeyBytes = 1024;
// An fMP4 init section is a few KB.
inline constexpr size_t kHlsInitBytes = 1024 * 1024;

// --- Playlist files (.pls, .m3u, .asx, .xspf) ---

// The body bytes needed to tell a playlist from audio.
inline constexpr size_t kPlaylistSniffBytes = 1024;
// A playlist body past this is not read further: real ones name a few URLs.
inline constexpr size_t kPlaylistBytes = 256 * 1024;
// URLs kept from one playlist.
inline constexpr size_t kPlaylistEntries = 100;
// How deep a playlist entry may lead to another playlist; the playlist at
// this depth is refused before its body is read.
inline constexpr int kPlaylistNesting = 3;

// --- Opening a station ---

// Entries one opening of a URL may try in all: the URL itself, every
// playlist entry at every depth, and every HLS variant and rendition. A
// station whose playlists fan out fails after this many requests instead of
// making thousands.
inline constexpr size_t kOpenEntries = 100;

}  // namespace orvane::limits
