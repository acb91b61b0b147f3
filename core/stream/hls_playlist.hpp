#pragma once
// HLS playlists (RFC 8216) read into values: a master playlist's variants
// and audio renditions, or a media playlist's segments with their keys,
// init sections and discontinuities. A master playlist's URIs come out
// resolved against the playlist's URL; a media playlist keeps its segment,
// key and init section URIs as written (MediaPlaylist::resolve gives the
// URL), so what it holds grows with its own text, not with the length of
// the URL it came from times its segment count. Every cap is in
// core/util/limits.hpp. Pure: fetching is the HLS client's job.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/util/limits.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::hls {

// The error text for a segment whose Key is not supported().
inline constexpr std::string_view kUnsupportedEncryption = "unsupported HLS encryption";

struct ByteRange {
    uint64_t length = 0;
    uint64_t offset = 0;  // resolved: an implicit offset follows the previous range
    bool operator==(const ByteRange&) const = default;
};

enum class KeyMethod { None, Aes128, SampleAes, Other };

struct Key {
    KeyMethod method = KeyMethod::None;
    std::string uri;  // as written; may be any scheme (skd:, data:): see supported()
    std::optional<std::array<uint8_t, 16>> iv;
    std::string keyformat = "identity";
    bool http = false;  // `uri` resolves to an http(s) URL

    // No encryption, or AES-128 of whole segments with a key fetched over
    // http(s) as 16 plain bytes. SAMPLE-AES and DRM key formats are not.
    bool supported() const;
    bool operator==(const Key&) const = default;
};

// #EXT-X-MAP: the fMP4 init section that goes before the segments it
// governs (and again after every change of it).
struct InitSection {
    std::string uri;  // as written; resolves to an http(s) URL
    std::optional<ByteRange> range;
    std::shared_ptr<const Key> key;  // the key in force where the map appears; never null
    bool operator==(const InitSection&) const = default;
};

// A key and an init section are stored once and shared by the segments
// they govern.
struct Segment {
    std::string uri;        // as written; resolves to an http(s) URL
    double duration = 0;    // seconds, from #EXTINF
    std::string title;      // #EXTINF title as UTF-8, may be empty
    uint64_t sequence = 0;  // its media sequence number
    uint64_t discontinuity_sequence = 0;
    bool discontinuity = false;      // #EXT-X-DISCONTINUITY before it: restart the demuxer
    std::optional<ByteRange> range;  // #EXT-X-BYTERANGE
    std::shared_ptr<const Key> key;  // never null from parse_playlist
    std::shared_ptr<const InitSection> map;
};

enum class PlaylistType { Live, Event, Vod };

struct MediaPlaylist {
    std::string url;             // where it came from: its URIs are relative to it
    double target_duration = 0;  // seconds
    uint64_t media_sequence = 0;
    uint64_t discontinuity_sequence = 0;
    PlaylistType type = PlaylistType::Live;  // #EXT-X-PLAYLIST-TYPE, Live when absent
    // #EXT-X-ENDLIST, or PLAYLIST-TYPE VOD (which may not change, so it has
    // ended whether or not the server wrote the end tag).
    bool ended = false;
    std::vector<Segment> segments;

    // The URL a URI of this playlist names (empty when it names none: only
    // a key's URI may, see Key::supported).
    std::string resolve(std::string_view uri) const;
};

struct Variant {
    std::string uri;
    uint64_t bandwidth = 0;
    uint64_t average_bandwidth = 0;   // 0 when absent
    std::vector<std::string> codecs;  // as listed in CODECS, may be empty
    std::string audio_group;          // AUDIO="..." or empty
    bool has_resolution = false;      // RESOLUTION=..., a video variant
};

// An #EXT-X-MEDIA of TYPE=AUDIO. An empty uri means the audio is carried in
// the variant streams themselves.
struct AudioRendition {
    std::string group_id;
    std::string name;
    std::string language;
    std::string uri;
    bool is_default = false;
    bool autoselect = false;
};

struct MasterPlaylist {
    std::vector<Variant> variants;  // in playlist order; only http(s) URIs
    std::vector<AudioRendition> audio;
};

using Playlist = std::variant<MasterPlaylist, MediaPlaylist>;

// Reads a playlist body fetched from `url`. A body with #EXT-X-STREAM-INF is
// a master playlist, anything else a media playlist. Errors: not starting
// with #EXTM3U, too large, a line or URI longer than limits::kHlsLineBytes
// (the error names the line), a media playlist without
// #EXT-X-TARGETDURATION or with too many segments, a segment or init
// section URI that is not http(s) (a hostile playlist never leads to a local
// file), malformed numbers in the tags that matter. Unknown tags are
// ignored, as RFC 8216 asks; variants, renditions and CODECS entries past
// their caps are ignored too.
Result<Playlist> parse_playlist(std::string_view body, std::string_view url);

}  // namespace orvane::audio::hls
