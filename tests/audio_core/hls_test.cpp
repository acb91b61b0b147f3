/*
 * Checks the HLS code from playlist text to decrypted segment bytes. Literal playlists go through
 * parse_playlist(), and the tests look at the media or master playlist it returns, or at the exact
 * error text. The choice of start segment, the reload delay and the new segments after a reload
 * are also tested on playlists that window() builds without the parser. The last tests derive an
 * IV with segment_iv() and decrypt a fixed ciphertext, whole and in pieces. Media URIs are
 * compared after p.resolve(), while master URIs come out of the parser absolute.
 */
#include <gtest/gtest.h>

#include "core/stream/hls_crypto.hpp"
#include "core/stream/hls_plan.hpp"
#include "core/stream/hls_playlist.hpp"

namespace orvane::audio::hls {
namespace {

using namespace std::chrono_literals;

// Playlists as ffmpeg writes them (`-f hls`), served from a CDN path.
constexpr const char* kBase = "https://cdn.example.com/radio/live/index.m3u8?token=abc";

// -f hls -hls_time 2 -hls_list_size 4 -hls_flags delete_segments, mid-run.
constexpr const char* kLive =
    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:3\n"
    "#EXTINF:1.996922,\nlive003.ts\n#EXTINF:1.996911,\nlive004.ts\n#EXTINF:1.996922,\nlive005.ts\n"
    "#EXTINF:2.020136,\nlive006.ts\n";

// -hls_segment_type fmp4 -hls_playlist_type vod
constexpr const char* kFmp4Vod =
    "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-"
    "TYPE:VOD\n"
    "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2.020136,\nf000.m4s\n#EXTINF:1.996916,\nf001.m4s\n"
    "#EXTINF:1.996916,\nf002.m4s\n#EXTINF:0.023220,\nf003.m4s\n#EXT-X-ENDLIST\n";

// -hls_key_info_file, with the key's URI absolute and the IV given.
constexpr const char* kAes =
    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-"
    "TYPE:VOD\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example.com/"
    "enc.key\",IV=0x0123456789abcdef0123456789abcdef\n"
    "#EXTINF:2.020133,\naes0.ts\n#EXTINF:1.996922,\naes1.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k2.key\"\n#EXTINF:1.996911,\naes2.ts\n"
    "#EXT-X-KEY:METHOD=NONE\n#EXTINF:0.023222,\naes3.ts\n#EXT-X-ENDLIST\n";

// -master_pl_name with two audio variants, plus what broadcasters add:
// a video variant using an audio group, and one codec we do not decode.
constexpr const char* kMaster =
    "#EXTM3U\n#EXT-X-VERSION:3\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch\",LANGUAGE=\"de\",DEFAULT=NO,"
    "AUTOSELECT=YES,"
    "URI=\"audio/de.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
    "AUTOSELECT=YES,"
    "URI=\"audio/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",URI=\"subs/en.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=140800,CODECS=\"mp4a.40.2\"\nv0/index.m3u8\n\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,CODECS=\"avc1.64001f,mp4a.40.2\","
    "AUDIO=\"aac\"\n"
    "video/720.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO="
    "\"aac\"\n"
    "video/360.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=52800,CODECS=\"mp4a.40.2\"\nv1/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=400000,CODECS=\"mp4a.40.42\"\nxhe/index.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframes.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=96000\nfile:///etc/passwd\n";

// Parses a body that should be a media playlist. A parse error is recorded as a test failure and
// an empty playlist is returned; a master playlist also comes back empty, without a failure here.
// The test goes on in both cases, so callers assert the number of segments before they index them.
MediaPlaylist media(std::string_view body, std::string_view url = kBase) {
    auto p = parse_playlist(body, url);
    // The error text is read only when there is no value, since error() is meaningful only then.
    EXPECT_TRUE(p) << (p ? "" : p.error().message);
    if (!p || !std::holds_alternative<MediaPlaylist>(*p)) return {};
    return std::get<MediaPlaylist>(*p);
}

TEST(HlsMedia, LiveSlidingWindow) {
    const MediaPlaylist p = media(kLive);
    EXPECT_EQ(p.target_duration, 2);
    EXPECT_FALSE(p.ended);
    EXPECT_EQ(p.type, PlaylistType::Live);
    ASSERT_EQ(p.segments.size(), 4u);
    // The segment name replaces the last part of the playlist's path, and the playlist's own query
    // does not carry over to it.
    EXPECT_EQ(p.resolve(p.segments[0].uri), "https://cdn.example.com/radio/live/live003.ts");
    // Sequence numbers count up from #EXT-X-MEDIA-SEQUENCE: 3 plus index 3 is 6.
    EXPECT_EQ(p.segments[3].sequence, 6u);
    EXPECT_DOUBLE_EQ(p.segments[1].duration, 1.996911);
    // A segment with no key tag before it still has a key object, of method None, so the method
    // can be read without a null check. The init section is different: its pointer is null when no
    // tag names one.
    EXPECT_EQ(p.segments[0].key->method, KeyMethod::None);
    EXPECT_FALSE(p.segments[0].map);
    // Three target durations before the end: live004 (1.997 + 1.997 + 2.020 >= 6).
    EXPECT_EQ(start_index(p), 1u);
    // The flag says whether the last reload brought a change. If it did, the wait is the full
    // target duration of 2 s; if not, it is half of that.
    EXPECT_EQ(reload_delay(p, true), 2000ms);
    EXPECT_EQ(reload_delay(p, false), 1000ms);
}

TEST(HlsMedia, FragmentedMp4Vod) {
    const MediaPlaylist p = media(kFmp4Vod);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.type, PlaylistType::Vod);
    ASSERT_EQ(p.segments.size(), 4u);
    // A single #EXT-X-MAP stands before the first segment, and it governs all four.
    for (const Segment& s : p.segments) {
        ASSERT_TRUE(s.map);
        EXPECT_EQ(p.resolve(s.map->uri), "https://cdn.example.com/radio/live/init.mp4");
        EXPECT_FALSE(s.map->range);
    }
    // With its end tag the playlist is complete, so it plays from the first segment instead of
    // near the end, and an empty delay means that it is not reloaded.
    EXPECT_EQ(start_index(p), 0u);
    EXPECT_EQ(reload_delay(p, true), std::nullopt);
}

TEST(HlsMedia, KeysAndIvs) {
    const MediaPlaylist p = media(kAes);
    ASSERT_EQ(p.segments.size(), 4u);
    const Key& first = *p.segments[0].key;
    EXPECT_EQ(first.method, KeyMethod::Aes128);
    EXPECT_EQ(p.resolve(first.uri), "https://keys.example.com/enc.key");
    EXPECT_TRUE(first.supported());
    // The IV's hex digits are taken pairwise from the left, so the first pair becomes the first
    // byte.
    const AesBlock given = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(segment_iv(first, 0), given);
    EXPECT_EQ(segment_iv(*p.segments[1].key, 1), given);  // the tag's IV holds for every segment
    // A key without IV: the media sequence number, big-endian.
    const Key& second = *p.segments[2].key;
    // The relative key URI is resolved against the playlist's directory: ".." climbs from
    // /radio/live/ to /radio/.
    EXPECT_EQ(p.resolve(second.uri), "https://cdn.example.com/radio/keys/k2.key");
    EXPECT_EQ(segment_iv(second, 2), (AesBlock{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
    // All 64 bits of the sequence number are used. They fill the last eight bytes of the block,
    // and the first eight stay zero.
    EXPECT_EQ(segment_iv(second, 0x0102030405060708),
              (AesBlock{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // METHOD=NONE ends encryption for the segments after it, so the key before it must not stay in
    // force.
    EXPECT_EQ(p.segments[3].key->method, KeyMethod::None);
}

TEST(HlsMedia, KeySupport) {
    struct Case {
        const char* tag;
        bool supported;
    };
    // An unsupported key does not refuse the playlist. The segment is still listed and supported()
    // gives the verdict, which depends on the method, the key format and whether the URI is
    // present and can be fetched over http(s).
    const std::vector<Case> cases = {
        {"METHOD=AES-128,URI=\"k.key\"", true},
        {"METHOD=AES-128,URI=\"k.key\",IV=0x1", true},  // short IVs are right-aligned
        {"METHOD=AES-128,URI=\"k.key\",KEYFORMAT=\"identity\"", true},
        {"METHOD=SAMPLE-AES,URI=\"k.key\"", false},
        {"METHOD=SAMPLE-AES,URI=\"skd://key42\",KEYFORMAT=\"com.apple.streamingkeydelivery\"",
         false},
        {"METHOD=AES-128,URI=\"file:///tmp/k.key\"", false},
        {"METHOD=AES-128", false},
        {"METHOD=SAMPLE-AES-CTR,URI=\"k.key\"", false},
        {"METHOD=NONE", true},
    };
    for (const auto& c : cases) {
        const std::string body = std::string("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-KEY:") +
                                 c.tag + "\n#EXTINF:6,\ns.ts\n";
        const MediaPlaylist p = media(body);
        ASSERT_EQ(p.segments.size(), 1u) << c.tag;
        EXPECT_EQ(p.segments[0].key->supported(), c.supported) << c.tag;
    }
    // Keys offered in several formats for the same segments: the usable one is kept.
    const MediaPlaylist p = media(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
        "a\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"data:text/"
        "plain;base64,AAAA\",KEYFORMAT=\"urn:uuid:edef8ba9\"\n"
        "#EXTINF:6,\ns.ts\n");
    // The usable key is the middle one of three tags, so neither taking the first tag nor letting
    // the last one win would pass.
    ASSERT_EQ(p.segments.size(), 1u);
    EXPECT_EQ(p.resolve(p.segments[0].key->uri), "https://cdn.example.com/radio/live/k.key");
}

TEST(HlsMedia, DiscontinuitiesTitlesRangesAndMaps) {
    // The body starts with a byte order mark and uses CRLF line ends. Neither may end up in a tag,
    // title or URI, and the unknown tag near the end is skipped.
    const MediaPlaylist p = media(
        "\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-VERSION:7\r\n#EXT-X-TARGETDURATION:6\r\n#EXT-X-MEDIA-"
        "SEQUENCE:100\r\n"
        "#EXT-X-DISCONTINUITY-SEQUENCE:7\r\n#EXT-X-PLAYLIST-TYPE:EVENT\r\n"
        "#EXTINF:6.000,Beyonc\xe9 - Halo\r\n#EXT-X-BYTERANGE:1000@0\r\nall.aac\r\n"
        "#EXTINF:6.000,title=\"Artist\", url=\"x\"\r\n#EXT-X-BYTERANGE:500\r\nall.aac\r\n"
        "#EXT-X-DISCONTINUITY\r\n#EXT-X-MAP:URI=\"init2.mp4\",BYTERANGE=\"720@16\"\r\n"
        "#EXTINF:5.5\r\nnext.m4s\r\n#EXT-X-SOME-FUTURE-TAG:X=1\r\n#EXTINF:6,\r\nnext2.m4s\r\n");
    ASSERT_EQ(p.segments.size(), 4u);
    EXPECT_EQ(p.type, PlaylistType::Event);
    // The lone byte 0xE9 is not valid UTF-8, so it is read as a single-byte character and comes
    // out as the two-byte form of é.
    EXPECT_EQ(p.segments[0].title, "Beyoncé - Halo");
    // The title is everything after the first comma, so its own commas and quotes stay as written.
    EXPECT_EQ(p.segments[1].title, "title=\"Artist\", url=\"x\"");
    EXPECT_EQ(p.segments[0].range, (ByteRange{1000, 0}));
    // The second range gives a length but no offset, so it starts where the first one ended, at 0
    // + 1000.
    EXPECT_EQ(p.segments[1].range, (ByteRange{500, 1000}));  // follows the previous range
    EXPECT_FALSE(p.segments[2].range);
    EXPECT_EQ(p.segments[0].sequence, 100u);
    // Counting starts at the value of #EXT-X-DISCONTINUITY-SEQUENCE. The one #EXT-X-DISCONTINUITY,
    // before the third segment, raises it from 7 to 8 for that segment and the next.
    EXPECT_EQ(p.segments[0].discontinuity_sequence, 7u);
    EXPECT_FALSE(p.segments[1].discontinuity);
    EXPECT_TRUE(p.segments[2].discontinuity);
    EXPECT_EQ(p.segments[2].discontinuity_sequence, 8u);
    EXPECT_EQ(p.segments[3].discontinuity_sequence, 8u);
    EXPECT_FALSE(p.segments[1].map);
    ASSERT_TRUE(p.segments[3].map);
    // BYTERANGE is written as length@offset, and ByteRange takes its values in the same order.
    EXPECT_EQ(p.segments[3].map->range, (ByteRange{720, 16}));
    // A duration is accepted without the comma after it. The 5.5 also matters for the start index
    // below: the last three segments add up to 17.5 s, just short of 18, so the fourth from the
    // end is needed.
    EXPECT_DOUBLE_EQ(p.segments[2].duration, 5.5);
    // A growing event is played like live: three target durations (18 s)
    // before its end reach back to the first segment here. It is reloaded.
    EXPECT_EQ(start_index(p), 0u);
    // The event has no end tag, so a delay is returned: half of the 6 s target, because nothing
    // changed.
    EXPECT_EQ(reload_delay(p, false), 3000ms);
}

TEST(HlsParse, Refusals) {
    // Each body has one reason to be refused, and the whole message is compared, so a change of
    // wording in the parser has to be made here too. The last body is a single line of '#' that is
    // over the line cap as well; the message it expects shows that the total size is checked
    // first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not an HLS playlist (no #EXTM3U)"},
        {"[playlist]\nFile1=x\n", "not an HLS playlist (no #EXTM3U)"},
        {"#EXTM3U\n#EXTINF:2,\na.ts\n", "HLS playlist without #EXT-X-TARGETDURATION"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile:///etc/passwd\n",
         "HLS playlist names a segment that is not an http(s) URL"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nC:\\seg.ts\n",
         "HLS playlist names a segment that is not an http(s) URL"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MAP:URI=\"file:///"
         "init.mp4\"\n#EXTINF:2,\na.m4s\n",
         "HLS playlist names an init section that is not an http(s) URL"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:abc,\na.ts\n", "bad #EXTINF duration"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:-1,\na.ts\n", "bad #EXTINF duration"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:nan\n", "bad #EXT-X-TARGETDURATION"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n",
         "bad #EXT-X-MEDIA-SEQUENCE"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x0g\n",
         "bad IV in #EXT-X-KEY"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-BYTERANGE:12@x\n", "bad #EXT-X-BYTERANGE"},
        {"#EXTM3U\n" + std::string(limits::kHlsPlaylistBytes, '#'), "HLS playlist too large"},
    };
    // Failure output shows only the first 80 bytes of the body, since the last one is as large as
    // the playlist limit.
    for (const auto& [body, want] : cases) {
        auto p = parse_playlist(body, kBase);
        ASSERT_FALSE(p) << body.substr(0, 80);
        EXPECT_EQ(p.error().message, want) << body.substr(0, 80);
    }
    std::string many = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    // The <= adds one segment more than the limit, the smallest count that must be refused. Too
    // many segments are an error, whereas surplus renditions in a master playlist are merely
    // dropped.
    for (size_t i = 0; i <= limits::kHlsSegments; ++i) many += "#EXTINF:2,\ns.ts\n";
    auto p = parse_playlist(many, kBase);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message, "HLS playlist has too many segments");
}

// A line or URI past the cap refuses the whole playlist, naming the line;
// one just under it is read.
TEST(HlsParse, LongLinesAndUrisAreRefusedNamingTheLine) {
    // The 40 bytes left free hold the rest of the key line, which takes 32, so the line has 4088
    // bytes. Resolved against kBase the URI grows by 35 to 4091, which is still within 4096.
    const std::string at_cap(limits::kHlsLineBytes - 40, 'k');
    // One byte past the cap by itself, so each line that contains it is too long whatever else is
    // on it.
    const std::string over(limits::kHlsLineBytes + 1, 'k');
    const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n";
    struct Case {
        const char* what;
        std::string body;
        std::string base = kBase;
        std::string error;  // empty: read
    };
    // Line numbers start at 1 and blank lines count, so in the CRLF case the long line is the
    // fourth. The last cases pass the line check and fail on the URI: a percent escape takes three
    // characters per byte, which turns 2000 bytes into at least 6000, and the 110 bytes of the
    // long playlist URL's directory turn 4056 into 4166.
    const std::vector<Case> cases = {
        {"key URI at the cap", media + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + at_cap + "\"\n"},
        {"key URI over it", media + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + over + "\"\n", kBase,
         "HLS playlist line 3 is longer than 4096 bytes"},
        {"init section URI over it", media + "#EXTINF:2,\na.ts\n#EXT-X-MAP:URI=\"" + over + "\"\n",
         kBase, "HLS playlist line 5 is longer than 4096 bytes"},
        {"a title over it", media + "#EXTINF:2," + over + "\na.ts\n", kBase,
         "HLS playlist line 3 is longer than 4096 bytes"},
        {"CRLF lines count as lines", "#EXTM3U\r\n\r\n#EXT-X-TARGETDURATION:2\r\n" + over, kBase,
         "HLS playlist line 4 is longer than 4096 bytes"},
        {"a CODECS list over it", master + "v.m3u8\n#EXT-X-STREAM-INF:CODECS=\"" + over + "\"\nw\n",
         kBase, "HLS playlist line 4 is longer than 4096 bytes"},
        // Under the cap as written, over it once its non-ASCII bytes are
        // escaped or once resolved against a long playlist URL.
        {"escaping makes it long", media + "#EXTINF:2,\n" + std::string(2000, '\xe9') + "\n", kBase,
         "HLS playlist line 4 names a URI longer than 4096 bytes"},
        {"the playlist URL makes it long", master + at_cap + "\n",
         "http://h/" + std::string(100, 'p') + "/m.m3u8",
         "HLS playlist line 3 names a URI longer than 4096 bytes"},
        {"the playlist URL itself", media, "http://h/" + over,
         "HLS playlist URL longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        auto p = parse_playlist(c.body, c.base);
        // An empty `error` marks a body that must parse. In that branch the message is evaluated
        // only if the expectation fails, so error() is not called on a good result.
        if (c.error.empty()) {
            EXPECT_TRUE(p) << c.what << ": " << p.error().message;
        } else {
            ASSERT_FALSE(p) << c.what;
            EXPECT_EQ(p.error().message, c.error) << c.what;
        }
    }
}

// Segments hold their key and init section by reference: one object for
// all the segments a tag governs, a new one after the next tag.
TEST(HlsMedia, SegmentsShareTheirKeyAndInitSection) {
    const MediaPlaylist p = media(
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2,\na\n#EXTINF:2,\nb\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:2,\nc\n"
        "#EXT-X-MAP:URI=\"init2.mp4\"\n#EXTINF:2,\nd\n");
    ASSERT_EQ(p.segments.size(), 4u);
    const auto& s = p.segments;
    // Pointers are compared, not contents: equal keys in separate objects would not pass.
    EXPECT_EQ(s[0].key.get(), s[1].key.get());
    EXPECT_NE(s[1].key.get(), s[2].key.get());
    EXPECT_EQ(s[2].key.get(), s[3].key.get());
    EXPECT_EQ(s[0].map.get(), s[2].map.get());  // a new key alone keeps the section
    EXPECT_NE(s[2].map.get(), s[3].map.get());
    EXPECT_EQ(p.resolve(s[2].key->uri), "https://cdn.example.com/radio/live/k2");
    EXPECT_EQ(s[0].map->key.get(), s[0].key.get());  // the key where the map appears
    // The second map comes after the k2 tag and so holds k2. Segment c lies between the two: it
    // uses k2 itself, while the init section it shares with a and b still holds k1, so the
    // section's key has to be taken from the map.
    EXPECT_EQ(s[3].map->key.get(), s[3].key.get());
}

// A VOD playlist cannot change: without its end tag it has still ended,
// is never reloaded and plays from its first segment.
TEST(HlsMedia, VodWithoutEndListHasEnded) {
    // Four segments of 2 s would start at index 1 if this were live, since the last three already
    // make up three target durations. An expected start of 0 therefore shows that the type alone
    // decides.
    const MediaPlaylist p = media(
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n"
        "#EXTINF:2,\na\n#EXTINF:2,\nb\n#EXTINF:2,\nc\n#EXTINF:2,\nd\n");
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(reload_delay(p, false), std::nullopt);
    EXPECT_EQ(start_index(p), 0u);
}

TEST(HlsMaster, VariantsAndRenditions) {
    auto parsed = parse_playlist(kMaster, "http://radio.example.com/hls/master.m3u8");
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(std::holds_alternative<MasterPlaylist>(*parsed));
    const MasterPlaylist& m = std::get<MasterPlaylist>(*parsed);
    // The variant with the codec that is not decoded is still among the five; variant_order() is
    // what leaves it out. The I-frame playlist is not counted as a variant.
    ASSERT_EQ(m.variants.size(), 5u);  // the file:// one is left out
    EXPECT_EQ(m.variants[0].uri, "http://radio.example.com/hls/v0/index.m3u8");
    EXPECT_EQ(m.variants[0].bandwidth, 140800u);
    EXPECT_EQ(m.variants[1].codecs, (std::vector<std::string>{"avc1.64001f", "mp4a.40.2"}));
    EXPECT_EQ(m.variants[1].audio_group, "aac");
    EXPECT_TRUE(m.variants[1].has_resolution);
    // Only renditions of TYPE=AUDIO are kept here, so the subtitles entry is missing.
    ASSERT_EQ(m.audio.size(), 2u);
    EXPECT_EQ(m.audio[1].name, "English");
    EXPECT_TRUE(m.audio[1].is_default);
    EXPECT_EQ(m.audio[0].uri, "http://radio.example.com/hls/audio/de.m3u8");

    std::vector<std::string> order;
    // Six choices come from two audio-only variants, two renditions and two video variants. The
    // renditions appear once each although both video variants name their group. Bandwidth sorts
    // downwards among audio-only streams, but upwards for video, where a larger variant only costs
    // more bytes for pictures.
    for (const StreamChoice& c : variant_order(m)) order.push_back(c.uri);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "http://radio.example.com/hls/v0/index.m3u8",  // audio-only, 140 kb/s
                         "http://radio.example.com/hls/v1/index.m3u8",  // audio-only, 53 kb/s
                         "http://radio.example.com/hls/audio/en.m3u8",  // default rendition
                         "http://radio.example.com/hls/audio/de.m3u8",
                         "http://radio.example.com/hls/video/360.m3u8",  // video: least bytes first
                         "http://radio.example.com/hls/video/720.m3u8",
                     }));
}

TEST(HlsMaster, VariantOrderCases) {
    // Returns the URIs in the order in which they would be tried. A body that does not parse as a
    // master playlist gives an empty list.
    auto order_of = [](std::string body) {
        auto parsed = parse_playlist("#EXTM3U\n" + body, "http://h/m.m3u8");
        std::vector<std::string> out;
        if (parsed && std::holds_alternative<MasterPlaylist>(*parsed))
            for (const StreamChoice& c : variant_order(std::get<MasterPlaylist>(*parsed)))
                out.push_back(c.uri);
        return out;
    };
    using V = std::vector<std::string>;
    // No CODECS at all: tried, by bandwidth.
    EXPECT_EQ(order_of("#EXT-X-STREAM-INF:BANDWIDTH=64000\nlo.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH="
                       "128000\nhi.m3u8\n"),
              (V{"http://h/hi.m3u8", "http://h/lo.m3u8"}));
    // MP3, AC-3 and Opus decode; xHE-AAC does not.
    EXPECT_EQ(order_of("#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.34\"\na\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"ac-3\"\nb\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=3,CODECS=\"opus\"\nc\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=4,CODECS=\"mp4a.40.42\"\nd\n"),
              (V{"http://h/c", "http://h/b", "http://h/a"}));
    // A variant and a rendition naming the same playlist come once.
    EXPECT_EQ(order_of("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"a.m3u8\"\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=5,CODECS=\"mp4a.40.2\",AUDIO=\"a\"\na.m3u8\n"),
              (V{"http://h/a.m3u8"}));
    // Renditions without a URI: the audio is in the variant itself.
    EXPECT_EQ(
        order_of("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"main\",DEFAULT=YES\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,AUDIO=\"a\"\nv.m3u8\n"),
        (V{"http://h/v.m3u8"}));
    // When the only variant has a codec that does not decode, nothing is offered; it is not kept
    // as a last resort.
    EXPECT_EQ(order_of("#EXT-X-STREAM-INF:BANDWIDTH=4,CODECS=\"mp4a.40.42\"\nd\n"), V{});
}

// CODECS past the cap are not kept; a list cut there still decides.
TEST(HlsMaster, CodecsAndRenditionsAreCapped) {
    std::string codecs;
    // These entries add 3000 bytes, which keeps the line below its 4096-byte cap, so the cap on
    // the number of codecs is what gets tested.
    for (size_t i = 0; i < 1500; ++i) codecs += "x,";
    std::string body = "#EXTM3U\n";
    for (size_t i = 0; i < limits::kHlsVariants + 20; ++i)
        body += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\",URI=\"r" + std::to_string(i) +
                ".m3u8\"\n";
    body += "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.2," + codecs + "\"\nv.m3u8\n";
    auto parsed = parse_playlist(body, "http://h/m.m3u8");
    ASSERT_TRUE(parsed) << parsed.error().message;
    const auto& m = std::get<MasterPlaylist>(*parsed);
    // Surplus renditions are dropped and the playlist is still read.
    EXPECT_EQ(m.audio.size(), limits::kHlsVariants);
    ASSERT_EQ(m.variants.size(), 1u);
    // The list is cut at its end, so mp4a.40.2 in front survives, and the unknown names after it
    // do not rule the variant out.
    EXPECT_EQ(m.variants[0].codecs.size(), limits::kHlsCodecs);
    EXPECT_EQ(m.variants[0].codecs[0], "mp4a.40.2");
    EXPECT_EQ(variant_order(m).front().uri, "http://h/v.m3u8");
}

TEST(HlsPlan, ClassifyCodec) {
    // The comparison ignores case, as MP4A.40.5 shows, and profile details after the first dot do
    // not matter for video. For mp4a they do: 40.2 is Audio and 40.42 is UnknownAudio, the kind
    // that variant_order() passed over above.
    const std::vector<std::pair<const char*, CodecKind>> cases = {
        {"mp4a.40.2", CodecKind::Audio},
        {"MP4A.40.5", CodecKind::Audio},
        {"mp4a.40.29", CodecKind::Audio},
        {"mp4a.40.34", CodecKind::Audio},
        {"mp4a.6B", CodecKind::Audio},
        {"ac-3", CodecKind::Audio},
        {"ec-3", CodecKind::Audio},
        {"fLaC", CodecKind::Audio},
        {"opus", CodecKind::Audio},
        {"mp4a.40.42", CodecKind::UnknownAudio},
        {"dts", CodecKind::UnknownAudio},
        {"avc1.64001f", CodecKind::Video},
        {"hvc1.2.4.L123.B0", CodecKind::Video},
        {"av01.0.04M.08", CodecKind::Video},
        {"wvtt", CodecKind::Other},
        {"stpp.ttml.im1t", CodecKind::Other},
    };
    for (const auto& [codec, want] : cases) EXPECT_EQ(classify_codec(codec), want) << codec;
}

// Builds a media playlist directly, with consecutive sequence numbers starting at
// `first_sequence`. `ended` and `type` keep their defaults, which the planning functions treat as
// live, so a test for a complete playlist sets them itself. The segments get no URI, key or init
// section.
MediaPlaylist window(uint64_t first_sequence, std::vector<double> durations, double target = 2) {
    MediaPlaylist p;
    p.target_duration = target;
    p.media_sequence = first_sequence;
    for (size_t i = 0; i < durations.size(); ++i) {
        Segment s;
        s.duration = durations[i];
        s.sequence = first_sequence + i;
        p.segments.push_back(s);
    }
    return p;
}

TEST(HlsPlan, StartIndex) {
    struct Case {
        const char* what;
        MediaPlaylist p;
        size_t want;
    };
    // Durations are summed from the end until they reach three targets. In the ragged case 2 + 2 +
    // 1.5 is 5.5, short of 6, so one more segment is taken and the start is index 2. In the
    // overlong case the last segment alone covers 6 s, yet the start is the one before it.
    std::vector<Case> cases = {
        {"six even segments", window(0, {2, 2, 2, 2, 2, 2}), 3},
        {"ragged durations", window(0, {2, 2, 1.5, 1.5, 2, 2}), 2},
        {"too short for three targets", window(0, {2, 2}), 0},
        {"one segment", window(9, {2}), 0},
        {"empty", window(0, {}), 0},
        {"long segments", window(0, {6, 6, 6, 6}, 6), 1},
        {"last segment overlong", window(0, {2, 2, 2, 222}), 2},
    };
    // The same six segments start at index 3 in the first case. Here and in the VOD case below,
    // only the flag or the type moves the start to 0.
    MediaPlaylist ended = window(0, {2, 2, 2, 2, 2, 2});
    ended.ended = true;
    cases.push_back({"complete", ended, 0});
    MediaPlaylist vod = window(0, {2, 2, 2, 2, 2, 2});
    vod.type = PlaylistType::Vod;
    cases.push_back({"vod without end list", vod, 0});
    for (const auto& c : cases) {
        EXPECT_EQ(start_index(c.p), c.want) << c.what;
        // Never inside the last segment unless it is the only one.
        if (c.p.segments.size() > 1) {
            EXPECT_LT(start_index(c.p), c.p.segments.size() - 1) << c.what;
        }
    }
}

TEST(HlsPlan, ReloadDelay) {
    // The clamp applies after the halving: 0.1 s unchanged would be 50 ms and becomes kMinReload,
    // while a target of 100000 s is held to kMaxReload.
    const std::vector<std::tuple<double, bool, std::chrono::milliseconds>> cases = {
        {6, true, 6000ms},     {6, false, 3000ms},       {2, false, 1000ms},
        {0, true, kMinReload}, {0.1, false, kMinReload}, {100000, true, kMaxReload},
    };
    for (const auto& [target, changed, want] : cases)
        EXPECT_EQ(reload_delay(window(0, {1}, target), changed), want) << target << " " << changed;
}

// The time a live playlist may stay unchanged follows the clamped reload
// delay: a TARGETDURATION of days gives minutes, not days.
TEST(HlsPlan, StaleWindow) {
    // The window is three times the target, so 4 s gives 12 s, but it does not go below 6 s: a
    // target of 1 s gets 6 s instead of 3.
    const std::vector<std::pair<double, std::chrono::milliseconds>> cases = {
        {1, 6000ms}, {4, 12000ms}, {10, 30000ms}, {3e6, 3 * kMaxReload}};
    for (const auto& [target, want] : cases)
        EXPECT_EQ(stale_window(window(0, {1}, target)), want) << target;
}

TEST(HlsPlan, NewSegmentsAfterReload) {
    struct Case {
        const char* what;
        uint64_t first_sequence;
        size_t count;
        uint64_t next;
        size_t want_first;
        uint64_t missed;
        bool restarted;
    };
    // `next` is the sequence number wanted next, and `want_first` is an index into the segments.
    // With 10 to 15 listed, 14 is index 4, and 16 gives 6, one past the end, which means nothing
    // new. Wanting 7 misses 7, 8 and 9. A playlist one behind is only stale, but one far behind
    // counts as a restart, and playback resumes at index 3, where start_index() would begin.
    const std::vector<Case> cases = {
        {"two new at the end", 10, 6, 14, 4, 0, false},
        {"nothing new", 10, 6, 16, 6, 0, false},
        {"all new, none missed", 10, 6, 10, 0, 0, false},
        {"fell behind the window", 10, 6, 7, 0, 3, false},
        {"stale copy one behind", 10, 6, 17, 6, 0, false},
        {"encoder restarted at 0", 0, 6, 500, 3, 0, true},
        {"empty playlist", 10, 0, 10, 0, 0, false},
    };
    for (const auto& c : cases) {
        // The parentheses matter: they make `count` copies of 2.0, where braces would be read as a
        // list of elements.
        const MediaPlaylist p = window(c.first_sequence, std::vector<double>(c.count, 2.0));
        const NewSegments n = new_segments(p, c.next);
        EXPECT_EQ(n.first, c.want_first) << c.what;
        EXPECT_EQ(n.missed, c.missed) << c.what;
        EXPECT_EQ(n.restarted, c.restarted) << c.what;
    }
}

// Made with: printf 'A segment of audio bytes, 47 bytes in length.\n' |
//   openssl enc -aes-128-cbc -K 000102030405060708090a0b0c0d0e0f -iv
//   00000000000000000000000000000007
const std::vector<uint8_t> kCipher = {
    0x03, 0x3c, 0xe6, 0x58, 0xa8, 0xc3, 0xda, 0xec, 0x27, 0x69, 0x0d, 0x73, 0x0a, 0xfa, 0x6b, 0xba,
    0x68, 0x2b, 0x84, 0x09, 0xf5, 0xb8, 0xa2, 0xd2, 0x48, 0x07, 0x79, 0x2a, 0xed, 0x20, 0xd5, 0x81,
    0x56, 0x56, 0xc5, 0x7f, 0x7b, 0xbb, 0xa4, 0xe2, 0x1b, 0xf3, 0x1d, 0x92, 0x0d, 0xc1, 0x96, 0x6b};
// The length is not a multiple of 16, so padding fills up the last of the three cipher blocks, and
// decryption has to strip it again.
const std::string kPlain = "A segment of audio bytes, 47 bytes in length.\n";
// The same bytes as the -K argument in the command above; the two have to change together with
// kCipher.
const AesBlock kKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::string as_text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(HlsAes, DecryptsAVectorMadeWithOpenssl) {
    // No IV in the tag: the segment's media sequence number (7) is the IV.
    const AesBlock iv = segment_iv(Key{KeyMethod::Aes128, "https://k/", std::nullopt}, 7);
    auto whole = decrypt_segment(kKey, iv, kCipher);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(as_text(*whole), kPlain);
    // Fed as it arrives, in pieces that split blocks anywhere.
    for (size_t piece : {1u, 5u, 16u, 17u, 47u}) {
        // Each piece size needs a new decryptor, because CBC carries the previous cipher block
        // over into the next one.
        auto d = SegmentDecryptor::create(kKey, iv);
        ASSERT_TRUE(d);
        std::vector<uint8_t> out;
        for (size_t at = 0; at < kCipher.size(); at += piece) {
            // The last piece may be shorter: with 17 bytes at a time, 48 bytes arrive as 17, 17
            // and 14.
            const size_t n = std::min(piece, kCipher.size() - at);
            ASSERT_TRUE(d->update(std::span(kCipher).subspan(at, n), out));
            // update() appends to `out` and may hold bytes back until a block is complete, so the
            // output can lag behind the input but not run ahead of it.
            EXPECT_LE(out.size(), at + n);
        }
        // Only here is it known that no more data follows, so the padding of the last block can be
        // judged and removed. Without this call the end of the text would not be settled.
        ASSERT_TRUE(d->finish(out));
        EXPECT_EQ(as_text(out), kPlain) << piece;
    }
}

TEST(HlsAes, WrongKeyOrCutSegmentFails) {
    // Sequence number 7 again, as for the vector above, so that the failures below come from the
    // key or the length and not from the IV.
    const AesBlock iv = segment_iv(Key{}, 7);
    AesBlock wrong = kKey;
    // One flipped bit is enough to garble every block. CBC itself has no integrity check, so a
    // wrong key shows only through bad padding, and another wrong key could by chance leave
    // padding that looks valid.
    wrong[0] ^= 1;
    EXPECT_FALSE(decrypt_segment(wrong, iv, kCipher));
    // Forty bytes is two and a half blocks, which cannot be a complete CBC ciphertext.
    EXPECT_FALSE(decrypt_segment(kKey, iv, std::span(kCipher).first(40)));
    EXPECT_FALSE(
        decrypt_segment(kKey, iv, std::span(kCipher).first(32)));  // last block, wrong padding
    // Empty input is an error, not an empty segment: with padding, even an empty text encrypts to
    // one full block.
    EXPECT_FALSE(decrypt_segment(kKey, iv, {}));
    // A key file is exactly 16 raw bytes. The length check also catches an error page that was
    // served in place of the key.
    EXPECT_TRUE(parse_key_file(std::string(16, 'k')));
    EXPECT_FALSE(parse_key_file(std::string(15, 'k')));
    EXPECT_FALSE(parse_key_file("<html>404 Not Found</html>"));
}

}  // namespace
}  // namespace orvane::audio::hls
