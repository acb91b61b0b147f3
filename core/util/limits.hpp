#pragma once
// Every cap the program puts on what comes from outside (servers, stations,
// files), in one list, each with the reason for its size. A limit that is
// reached is an error whose text names it; nothing past a limit is stored.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvane::limits {

using namespace std::chrono_literals;

inline constexpr size_t kKiB = 1024;
inline constexpr size_t kMiB = 1024 * kKiB;

// One directory reply, counted after decompression. The directory's whole
// station list (a search without any filter) is about 65 MB of JSON today;
// four times that leaves room for years of growth.
inline constexpr size_t kDirectoryReplyBytes = 256 * kMiB;

// The directory's answer to a vote: one object of a flag and a sentence,
// under a hundred bytes. Anything near this is not a vote answer.
inline constexpr size_t kVoteAnswerBytes = 64 * kKiB;

// Bytes a transfer has received that its reader has not taken yet. A stream
// is read as it arrives, so this holds what one network read brings: 16 KB
// as sent, or at most about 16 MB when gzip-decoded at the format's best
// ratio, and a few hundred KB for anything real. Past it the server sent a
// compression bomb.
inline constexpr size_t kUnreadBytes = 8 * kMiB;

// An answer compressed without being asked (streams, playlists, keys and
// segments ask for none) may unpack to at most this many times the bytes
// that came, once past kUnaskedRatioFloor: compressed audio barely shrinks,
// playlist text a few times; a run of zeros a thousand times. This stops a
// bomb that arrives too slowly for kUnreadBytes to see it.
inline constexpr size_t kUnaskedRatio = 64;
inline constexpr size_t kUnaskedRatioFloor = 1 * kMiB;

// The headers of any answer, and every body read whole (playlists, keys,
// init sections, playlist reloads, directory requests) must be complete this
// long after the request started, however slowly the bytes keep coming.
inline constexpr std::chrono::milliseconds kWholeAnswerTime = 30s;

// Finding the directory's servers by name: a resolver that has not answered
// by then will not. Quit never waits on it (a stop request wakes the
// lookup's wait).
inline constexpr std::chrono::milliseconds kLookupTime = 10s;

// The sample rates a stream may have. Below 8 kHz nothing is broadcast (the
// telephone band is 8 kHz), and 384 kHz is the highest rate any recording
// format uses. Out of range, a header is broken or hostile: at 1 Hz every
// decoded sample would become 48,000 at the device's rate.
inline constexpr uint32_t kMinSampleRate = 8000;
inline constexpr uint32_t kMaxSampleRate = 384000;

// The channels a stream may have: 7.1 surround is the most a station sends.
inline constexpr uint16_t kMaxChannels = 8;

// --- The user's own files ---

// The XDG user-dirs.dirs file names a dozen folders in a few hundred bytes;
// only its first bytes up to this are read.
inline constexpr size_t kUserDirsBytes = 64 * kKiB;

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

// Song marks a time-shift buffer holds: thirty minutes of radio have a
// dozen; a station changing its title at every metadata block would have
// tens of thousands, each up to 4 KB, copied to the interface every frame.
inline constexpr size_t kTimeshiftMarks = 1000;

// --- Kept songs ---

// A kept song's file name from its stream title, before " (partial)", a
// number and the extension: file systems allow 255 bytes a name, and a
// name past this is no longer read whole anyway.
inline constexpr size_t kSongNameBytes = 150;
// Each tag of a kept song's file: an ICY title is at most 4080 bytes and a
// station's address at most 4096, so a real tag is never cut.
inline constexpr size_t kSongTagBytes = 4096;
// Files one kept song's name may clash with ("Name.mp3", "Name (2).mp3",
// ...) before keeping it fails: a station sending one title all day fills
// a folder with numbers, not the disk with names tried.
inline constexpr int kSongNameNumbers = 1000;

}  // namespace orvane::limits
